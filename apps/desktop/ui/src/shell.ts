// What the front end needs of the program around it. The desktop program gives it
// through the bridge its page script defines; tests give their own.

export type Unlisten = () => void;

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export interface Shell {
  // Calls one of the program's commands; rejects with the command's failure.
  invoke<T = unknown>(command: string, args?: Record<string, unknown> | Uint8Array): Promise<T>;
  // Starts listening for one event; resolves once the program delivers it here.
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten>;
  // The address that tile paths are joined to ("tile/<doc>/<page>?...").
  readonly tileBase: string;
  fetch(input: string, init?: RequestInit): Promise<Response>;
  // A fetched image made drawable.
  decode(image: Blob): Promise<ImageBitmap>;
  // RGBA pixels, four bytes each, rows from the top.
  fromPixels(width: number, height: number, pixels: Uint8ClampedArray<ArrayBuffer>): Promise<ImageBitmap>;
}

// The bridge the desktop program's page script puts on `window` before any other script.
export interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<Unlisten>;
}

export const kTileBase = 'osmira://localhost/';

export function desktopShell(bridge: Bridge, scope: Window = window): Shell {
  return {
    invoke: <T>(command: string, args?: Record<string, unknown> | Uint8Array) =>
      bridge.invoke(command, args) as Promise<T>,
    listen: <T>(event: string, handler: (event: ShellEvent<T>) => void) =>
      bridge.listen(event, handler as (event: ShellEvent<unknown>) => void),
    tileBase: kTileBase,
    fetch: (input, init) => scope.fetch(input, init),
    decode: (image) => scope.createImageBitmap(image),
    fromPixels: (width, height, pixels) => scope.createImageBitmap(new ImageData(pixels, width, height)),
  };
}

// Outside the desktop program the page still starts; every call fails.
export const detachedBridge: Bridge = {
  invoke: () => Promise.reject('the command bridge is not available'),
  listen: () => Promise.reject('the command bridge is not available'),
};

// The bridge of this page, or the detached one outside the desktop program.
export function pageBridge(scope: Window = window): Bridge {
  return (scope as Window & { __osmira?: Bridge }).__osmira ?? detachedBridge;
}
