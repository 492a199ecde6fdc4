// The shared engine-text fixtures must be exactly what buildEngineConfig composes.
// After a deliberate change of the text, `npm run fixtures` writes them again.

import { describe, expect, it } from 'vitest';
import { buildEngineConfig } from './engineConfig';
import { ENGINE_FIXTURES, fixtureIndex } from './engineFixtures';

const FOLDER = '../../../tests/fixtures/engine_texts/';
const stored = import.meta.glob('../../../tests/fixtures/engine_texts/*', {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;
const storedFile = (name: string) => stored[FOLDER + name];

interface Fs {
  readdirSync(path: string): string[];
  writeFileSync(path: string, data: string): void;
  unlinkSync(path: string): void;
  mkdirSync(path: string, opts: { recursive: boolean }): void;
}

const writing = import.meta.env.AURVIK_WRITE_FIXTURES === '1';

// Writing replaces the check for that one run, so a normal run never counts a skipped test.
if (writing) {
  describe('writing the engine-text fixtures', () => {
    it('writes every fixture and the index, and removes stale texts', async () => {
      const fsName = 'node:fs';
      const fs = (await import(/* @vite-ignore */ fsName)) as Fs;
      const dir = new URL(FOLDER, import.meta.url).pathname;
      fs.mkdirSync(dir, { recursive: true });
      const wanted = new Set(ENGINE_FIXTURES.map((f) => f.file));
      for (const name of fs.readdirSync(dir)) if (name.endsWith('.txt') && !wanted.has(name)) fs.unlinkSync(dir + name);
      for (const f of ENGINE_FIXTURES) fs.writeFileSync(dir + f.file, buildEngineConfig(f.state));
      fs.writeFileSync(dir + 'expected.json', JSON.stringify(fixtureIndex(), null, 2) + '\n');
    });
  });
} else {
  describe('engine-text fixtures', () => {
    it.each(ENGINE_FIXTURES.map((f) => [f.file, f] as const))('%s is what buildEngineConfig composes', (file, f) => {
      expect(storedFile(file)).toBe(buildEngineConfig(f.state));
    });

    it('the folder holds exactly these texts and their index', () => {
      const names = Object.keys(stored).map((p) => p.slice(FOLDER.length));
      expect(names.filter((n) => n.endsWith('.txt')).sort()).toEqual(ENGINE_FIXTURES.map((f) => f.file).sort());
      expect(JSON.parse(storedFile('expected.json') ?? 'null')).toEqual(fixtureIndex());
    });

    it('the expected writer answer follows from its size, preamp and gain limits', () => {
      for (const f of ENGINE_FIXTURES) {
        const text = buildEngineConfig(f.state);
        const preamps = [...text.matchAll(/^Preamp: (\S+) dB$/gm)].map((m) => Number(m[1]));
        const gains = [...text.matchAll(/ Gain (\S+) dB /g)].map((m) => Number(m[1]));
        const preampsOk = preamps.every((p) => p >= -48 && p <= 20);
        const gainsOk = gains.every((g) => g >= -30 && g <= 30);
        expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(4096);
        expect(gainsOk).toBe(true);
        expect(preampsOk ? null : 'preamp out of range').toBe(f.writer);
      }
    });
  });
}
