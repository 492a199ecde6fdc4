export function linkSettings(env?: Record<string, string | undefined>): { site: string; chat: string };
