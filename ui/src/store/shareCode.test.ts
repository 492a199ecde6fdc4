import { describe, expect, it } from 'vitest';
import { BUILT_IN_PRESETS } from '../eq/model';
import { base64DecodeUnpadded, base64Encode, decodeShareCode, encodeShareCode } from './shareCode';

const bassGains = BUILT_IN_PRESETS[0]!.gains;
const BASS_CODE = 'QX1-eyJuIjoiQmFzcyBCb29zdCIsImciOls1LDEwLjUsNi41LDAsLTQsLTIsLTEsMSwzLDQuNV19';

/** A code for any payload text, built independently of the encoder under test. */
function codeOf(payload: string): string {
  const bin = String.fromCharCode(...new TextEncoder().encode(payload));
  return 'QX1-' + btoa(bin).replace(/=+$/, '');
}
const ten = (v: unknown) => JSON.stringify(Array(10).fill(v));
const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
/** Sets the unused low bits of an unpadded code's last character. */
function withLeftoverBits(code: string): string {
  const unused = (code.length - 4) % 4 === 2 ? 4 : 2;
  const last = ALPHABET.indexOf(code.at(-1)!);
  const changed = code.slice(0, -1) + ALPHABET[last | ((1 << unused) - 1)];
  expect(changed).not.toBe(code);
  return changed;
}

describe('encodeShareCode', () => {
  it('gives exactly the known code for "Bass Boost" with its gains', () => {
    expect(encodeShareCode('Bass Boost', bassGains)).toBe(BASS_CODE);
  });
  it('cuts the name to 32 UTF-16 units and keeps a surrogate pair whole', () => {
    const long = 'Ш'.repeat(40);
    expect(decodeShareCode(encodeShareCode(long, bassGains))!.name).toBe('Ш'.repeat(32));
    const emoji = 'a'.repeat(31) + '🎧tail';
    expect(decodeShareCode(encodeShareCode(emoji, bassGains))!.name).toBe('a'.repeat(31));
  });
  it('round-trips name and gains', () => {
    const gains = [-24, -0.5, 0, 0.5, 1, 2.5, 3, 10, 23.5, 24];
    expect(decodeShareCode(encodeShareCode('Шаги «близко» & "quotes"', gains))).toEqual({
      name: 'Шаги «близко» & "quotes"',
      gains,
    });
  });
});

describe('decodeShareCode accepts', () => {
  it.each([
    ['the known code', BASS_CODE, { name: 'Bass Boost', gains: [...bassGains] }],
    ['surrounding white space', `  \n${BASS_CODE}\t `, { name: 'Bass Boost', gains: [...bassGains] }],
    [
      'gains beyond the range, clamped',
      codeOf(`{"n":"x","g":[30,-30,0,0,0,0,0,0,0,0]}`),
      { name: 'x', gains: [24, -24, 0, 0, 0, 0, 0, 0, 0, 0] },
    ],
    [
      'gains off the 0.5 grid, rounded',
      codeOf(`{"n":"x","g":[1.3,-0.2,0.25,0,0,0,0,0,0,0]}`),
      { name: 'x', gains: [1.5, 0, 0.5, 0, 0, 0, 0, 0, 0, 0] },
    ],
    [
      'a name of only spaces',
      codeOf(`{"n":"   ","g":${ten(1)}}`),
      { name: 'Пресет по коду', gains: Array(10).fill(1) },
    ],
    ['no name', codeOf(`{"g":${ten(1)}}`), { name: 'Пресет по коду', gains: Array(10).fill(1) }],
    [
      'a name that is not a text',
      codeOf(`{"n":5,"g":${ten(1)}}`),
      { name: 'Пресет по коду', gains: Array(10).fill(1) },
    ],
    [
      'a 40-character name, cut to 32 after trimming',
      codeOf(`{"n":"  ${'z'.repeat(40)}","g":${ten(0)}}`),
      { name: 'z'.repeat(32), gains: Array(10).fill(0) },
    ],
    ['extra members', codeOf(`{"n":"x","g":${ten(0)},"v":2}`), { name: 'x', gains: Array(10).fill(0) }],
    [
      'malformed UTF-8 in the name, as the replacement character',
      'QX1-' + btoa(`{"n":"a\xffb","g":${ten(0)}}`).replace(/=+$/, ''),
      { name: 'a\ufffdb', gains: Array(10).fill(0) },
    ],
    [
      'leftover bits set in the last character',
      withLeftoverBits(codeOf(`{"n":"x","g":${ten(0)}}`)),
      { name: 'x', gains: Array(10).fill(0) },
    ],
  ])('%s', (_what, code, expected) => {
    expect(decodeShareCode(code)).toEqual(expected);
  });
});

describe('decodeShareCode refuses', () => {
  it.each([
    ['an empty text', ''],
    ['the prefix alone', 'QX1-'],
    ['the prefix in lower case', 'qx1-' + BASS_CODE.slice(4)],
    ['another prefix', 'QX2-' + BASS_CODE.slice(4)],
    ['"=" padding', codeOf(`{"n":"ab","g":${ten(0)}}`) + '='],
    ['an inner space', BASS_CODE.slice(0, 20) + ' ' + BASS_CODE.slice(20)],
    ['URL-safe letters', BASS_CODE.slice(0, 10) + '-_' + BASS_CODE.slice(12)],
    ['a length that leaves one character over', BASS_CODE + 'A'],
    ['bytes that are not JSON', 'QX1-' + btoa('not json at all').replace(/=+$/, '')],
    ['a payload that is a list', codeOf(ten(0))],
    ['a payload that is null', codeOf('null')],
    ['a payload that is a number', codeOf('5')],
    ['eleven gains', codeOf(`{"n":"x","g":${JSON.stringify(Array(11).fill(0))}}`)],
    ['nine gains', codeOf(`{"n":"x","g":${JSON.stringify(Array(9).fill(0))}}`)],
    ['gains not in a list', codeOf(`{"n":"x","g":{"0":1}}`)],
    ['a gain written as text', codeOf(`{"n":"x","g":["1",0,0,0,0,0,0,0,0,0]}`)],
    ['a null gain', codeOf(`{"n":"x","g":[null,0,0,0,0,0,0,0,0,0]}`)],
    ['a gain too wide for a number', codeOf(`{"n":"x","g":[1e400,0,0,0,0,0,0,0,0,0]}`)],
    ['JSON cut short', codeOf(`{"n":"x","g":${ten(0)}`)],
  ])('%s', (_what, code) => {
    expect(decodeShareCode(code)).toBeNull();
  });

  it('never throws, whatever it is given', () => {
    for (const v of [undefined, null, 5, {}, 'QX1-%%%', 'QX1-' + 'A'.repeat(10001)]) {
      expect(() => decodeShareCode(v as unknown as string)).not.toThrow();
    }
  });
});

describe('Base64', () => {
  it('matches the standard alphabet with padding, and decodes without it', () => {
    for (const s of ['', 'f', 'fo', 'foo', 'foob', 'fooba', 'foobar', '\u00ff\u00fe\u00fd']) {
      const bytes = Uint8Array.from(s, (c) => c.charCodeAt(0));
      expect(base64Encode(bytes)).toBe(btoa(s));
      expect(base64DecodeUnpadded(btoa(s).replace(/=+$/, ''))).toEqual(bytes);
    }
  });
});
