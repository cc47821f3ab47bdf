// The page's only way to the native side: the desktop shell puts `window.pelto` into the page
// before any script runs. Names and arguments pass through unchanged (no time-out, no retry, no
// wrapping, integers stay numbers). Nothing here logs arguments: the sign-in password passes here.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface PageApi {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    pelto?: PageApi;
  }
}

export const NO_BRIDGE_TEXT = 'The desktop bridge (window.pelto) is not available in this page';

function pageApi(): PageApi | undefined {
  return typeof window === 'undefined' ? undefined : window.pelto;
}

// invokeCommand(name, args = {}) → Promise of the command's value. Rejects with the command's
// error (a string for the shell's bridge), or NO_BRIDGE_TEXT outside the desktop shell.
export function invokeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const api = pageApi();
  if (!api) return Promise.reject(NO_BRIDGE_TEXT);
  return api.invoke(name, args) as Promise<T>;
}

// listen(event, handler) → Promise of the function that stops listening. The handler gets
// {event, payload}. Rejects with NO_BRIDGE_TEXT outside the desktop shell.
export function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<() => void> {
  const api = pageApi();
  if (!api) return Promise.reject(NO_BRIDGE_TEXT);
  return api.listen(event, handler as (event: ShellEvent) => void);
}

// The text of a rejection, whatever was thrown: the bridge rejects with strings, code may throw
// Error objects.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
