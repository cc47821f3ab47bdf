// The page's only way to the native side: the desktop shell puts `window.pelto` into the page
// before any script runs. Names and arguments pass through unchanged (no time-out, no retry, no
// wrapping, integers stay numbers). Nothing here logs arguments: the sign-in password passes here.
// Calls are typed by the agent's command table (commandContract.ts), so a command or argument key
// the agent does not have fails the type check.

import type { CommandContract } from './commandContract';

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

// The shell's own commands beside the agent's table: the page may bring back only its own window.
interface ShellCommands {
  'plugin:window|show': { args: { label: 'main' }; answer: null };
  'plugin:window|set_focus': { args: { label: 'main' }; answer: null };
}

type Commands = CommandContract & ShellCommands;
export type CommandName = keyof Commands;
export type CommandArgs<N extends CommandName> = Commands[N]['args'];
export type CommandAnswer<N extends CommandName> = Commands[N]['answer'];

// The arguments after the name: none or an empty object for a command without keys, else exactly
// its keys. Distributes over a union of names, so either of two commands may be named.
type ArgsAfter<N extends CommandName> = N extends CommandName
  ? [CommandArgs<N>] extends [Record<string, never>]
    ? [args?: CommandArgs<N>]
    : [args: CommandArgs<N>]
  : never;

// A whole call of a command whose answer is exactly T, for callers that name the answer type.
type CallAnswering<T> = {
  [N in CommandName]: [T] extends [CommandAnswer<N>]
    ? [CommandAnswer<N>] extends [T]
      ? [name: N, ...args: ArgsAfter<N>]
      : never
    : never;
}[CommandName];

// invokeCommand(name, args) → Promise of the command's value. Rejects with the command's error (a
// string for the shell's bridge), or NO_BRIDGE_TEXT outside the desktop shell.
export function invokeCommand<N extends CommandName>(name: N, ...args: ArgsAfter<N>): Promise<CommandAnswer<N>>;
// The same with the answer type named by the caller (invokeCommand<boolean>('is_logged_in')): it
// must be the one the command declares.
export function invokeCommand<T>(...call: CallAnswering<T>): Promise<T>;
export function invokeCommand(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const api = pageApi();
  if (!api) return Promise.reject(NO_BRIDGE_TEXT);
  return api.invoke(name, args);
}

// What code that calls commands takes, so that a test can hand it a fake with the same checks.
export type CommandCaller = typeof invokeCommand;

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
