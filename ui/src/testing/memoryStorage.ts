// A Storage stand-in for tests, with the failures real web views show.

export interface MemoryStorageOptions {
  /** Every access throws, as with storage switched off by policy. */
  broken?: boolean;
  /** setItem throws, as with a full or read-only storage. */
  refuseWrites?: boolean;
  /** setItem returns but keeps nothing. */
  dropWrites?: boolean;
}

export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  constructor(private readonly opts: MemoryStorageOptions = {}) {}

  private check(): void {
    if (this.opts.broken) throw new Error('SecurityError: storage is disabled');
  }
  get length(): number {
    this.check();
    return this.items.size;
  }
  key(index: number): string | null {
    this.check();
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    this.check();
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.check();
    if (this.opts.refuseWrites) throw new Error('QuotaExceededError');
    if (this.opts.dropWrites) return;
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.check();
    this.items.delete(key);
  }
  clear(): void {
    this.check();
    this.items.clear();
  }
  /** Puts entries in place regardless of the failure options. */
  seed(entries: Record<string, string>): this {
    for (const [k, v] of Object.entries(entries)) this.items.set(k, v);
    return this;
  }
  snapshot(): Record<string, string> {
    return Object.fromEntries(this.items);
  }
}
