// What the equalizer page keeps while another page is open: the shelf's tab, the save
// form's text, the tile just saved or copied (each marked for a while), the progress of
// the arrow-key sequence and the start of a running wave. The root component creates it
// once and never reads it while drawing, so the page's changes draw the page alone.

import { useSyncExternalStore } from 'react';
import { createRestartableTimer } from '../restartableTimer';
import type { ShelfTab } from '../shelf/PresetShelf';

export const FRESH_TILE_MS = 1800;
export const COPIED_TILE_MS = 1600;

export interface ShelfMemory {
  tab: ShelfTab;
  /** The save form's text; null while the form is closed. */
  formText: string | null;
  freshId: string | null;
  copiedId: string | null;
}

export interface EqPageMemory {
  shelf(): ShelfMemory;
  setShelf(patch: Partial<ShelfMemory>): void;
  subscribe(listener: () => void): () => void;
  /** Marks a just-saved own preset's tile for 1800 ms. */
  showFresh(id: string): void;
  /** Marks an own preset's tile whose share code was copied, for 1600 ms. */
  showCopied(id: string): void;
  /** How far the arrow-key sequence has got; it counts only on the page. */
  egg: number;
  /** When the running wave began (the page clock), or null. */
  waveBegan: number | null;
  /** Drops the pending tile marks. */
  dispose(): void;
}

export function createEqPageMemory(tab: ShelfTab): EqPageMemory {
  let shelf: ShelfMemory = { tab, formText: null, freshId: null, copiedId: null };
  const listeners = new Set<() => void>();
  const fresh = createRestartableTimer();
  const copied = createRestartableTimer();
  const setShelf = (patch: Partial<ShelfMemory>) => {
    shelf = { ...shelf, ...patch };
    for (const l of [...listeners]) l();
  };
  return {
    shelf: () => shelf,
    setShelf,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    showFresh(id) {
      setShelf({ freshId: id });
      fresh.start(() => setShelf({ freshId: null }), FRESH_TILE_MS);
    },
    showCopied(id) {
      setShelf({ copiedId: id });
      copied.start(() => setShelf({ copiedId: null }), COPIED_TILE_MS);
    },
    egg: 0,
    waveBegan: null,
    dispose() {
      fresh.cancel();
      copied.cancel();
    },
  };
}

/** The shelf's part of the memory, drawn again whenever it changes. */
export function useShelfMemory(memory: EqPageMemory): ShelfMemory {
  return useSyncExternalStore(memory.subscribe, memory.shelf);
}
