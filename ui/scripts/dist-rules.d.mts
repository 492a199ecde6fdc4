export declare const NAMESPACE_NAMES: ReadonlySet<string>;
export declare function openedLinks(env: Record<string, string | undefined>): Set<string>;
export declare function remoteAddresses(text: string, opened?: ReadonlySet<string>): string[];
export declare const LIBRARY_LINKS: ReadonlyArray<readonly [string, string]>;
export declare function unlinkLibraryTexts(code: string): string;
