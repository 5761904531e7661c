// What draws over the viewer's pages (highlights, and the editing tools' marks): told
// when a page's slot is mounted, unmounted or resized, and when the view turns or
// scales. Its own module, so that a layer and the viewer need not import each other.
export interface Layer {
  name: string;
  onMount?(page: number, slot: HTMLElement): void;
  onUnmount?(page: number, slot: HTMLElement): void;
  onZoom?(page: number, slot: HTMLElement, size: { width: number; height: number }): void;
  // The view's scale or rotation changed.
  relayout?(): void;
  refresh?(): void;
}
