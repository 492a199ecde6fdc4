export declare const NAMESPACE_NAMES: ReadonlySet<string>;
export declare function remoteAddresses(text: string): string[];
export declare const LIBRARY_LINKS: ReadonlyArray<readonly [string, string]>;
export declare function unlinkLibraryTexts(code: string): string;
