import { describe, expect, it } from 'vitest';
import { openedLinks, remoteAddresses, unlinkLibraryTexts } from '../scripts/dist-rules.mjs';

describe('built-file address check', () => {
  it.each([
    ['an SVG namespace', 'createElementNS("http://www.w3.org/2000/svg","path")', []],
    [
      'the XML namespaces React knows',
      '"http://www.w3.org/1999/xlink" "http://www.w3.org/XML/1998/namespace" "http://www.w3.org/1998/Math/MathML"',
      [],
    ],
    ['relative assets', 'url(./assets/inter-latin.woff2) src="./assets/index.js"', []],
    ['a data address', 'url(data:font/woff2;base64,d09GMgAB)', []],
    ['a remote script', '<script src="https://cdn.example.com/x.js">', ['https://cdn.example.com/x.js']],
    ['a remote font', "src:url('http://fonts.example.net/a.woff2')", ['http://fonts.example.net/a.woff2']],
    ['a protocol-relative font', 'src:url(//fonts.example.net/a.woff2)', ['url(//fonts.example.net/a.woff2']],
    ['a web socket', 'new WebSocket("wss://live.example.org/s")', ['wss://live.example.org/s']],
    ['a namespace look-alike on another path', '"http://www.w3.org/2000/svgx"', ['http://www.w3.org/2000/svgx']],
  ])('%s', (_w, text, found) => {
    expect(remoteAddresses(text)).toEqual(found);
  });

  it('turns library message links into plain text', () => {
    const code = '"Minified React error #"+e+"; visit https://react.dev/errors/"+e';
    expect(remoteAddresses(unlinkLibraryTexts(code))).toEqual([]);
    expect(unlinkLibraryTexts(code)).toContain('visit react.dev/errors/');
  });

  it('lets through exactly the link settings the build was given, nothing that only starts like one', () => {
    const opened = openedLinks({
      VITE_AURVIK_DOWNLOAD_PAGE_URL: ' https://maker.example/get ',
      VITE_AURVIK_EMPTY_URL: '',
      VITE_OTHER: 'https://not-a-link-setting.example/',
      AURVIK_SECRET_URL: 'https://not-for-the-page.example/',
    });
    expect([...opened]).toEqual(['https://maker.example/get']);
    const code =
      'open("https://maker.example/get");fetch("https://maker.example/get/more");x="https://not-a-link-setting.example/"';
    expect(remoteAddresses(code, opened)).toEqual([
      'https://maker.example/get/more',
      'https://not-a-link-setting.example/',
    ]);
  });
});
