// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { fakeClient, fakeHost, sized } from '../test/fakeHost';
import { wholePageClip } from './tiles';
import { ThumbnailStrip } from './thumbnails';
import { DocumentViewer } from './viewer';

async function start(pages: { width: number; height: number }[], ratio = 1) {
  const host = fakeHost(document);
  host.ratio = ratio;
  const client = fakeClient(pages);
  const viewer = new DocumentViewer({ client, host });
  sized(viewer.element, 1000, 800);
  viewer.mount(document.body);
  const strip = new ThumbnailStrip({ client, viewer, host });
  sized(strip.element, 150, 600);
  strip.mount(document.body);
  viewer.open(client.document);
  strip.open(client.document);
  await host.advance(200);
  return { host, client, viewer, strip };
}

describe('thumbnail strip', () => {
  it('draws the visible thumbnails and four each way, not the whole document', async () => {
    const { strip, client } = await start(Array.from({ length: 1000 }, () => ({ width: 612, height: 792 })));
    // 120 × 155 pictures 32 pixels apart: 4 in a 600-pixel list, and 4 more below.
    expect(strip.renderedPages()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    const background = client.calls.filter((call) => call.priority === 'background');
    expect(background.length).toBe(8);
    // Only once the viewer's pages in view are sharp.
    const priorities = client.calls.map((call) => call.priority);
    expect(priorities.indexOf('background')).toBeGreaterThan(priorities.lastIndexOf('visible'));
    const item = strip.element.querySelector('.osmira-thumbnail')!;
    expect(item.getAttribute('aria-label')).toBe('Page 1 of 1000');
    expect(item.getAttribute('aria-selected')).toBe('true');
    expect(strip.element.getAttribute('aria-label')).toBe('Pages');
  });

  it('jumps the viewer to the last page on End then Enter, with one history entry', async () => {
    const { strip, viewer, host } = await start(Array.from({ length: 30 }, () => ({ width: 612, height: 792 })));
    strip.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    strip.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await host.flush();
    expect(viewer.getState().currentPage).toBe(29);
    expect(viewer.history.getState().back.length).toBe(1);
  });

  it('opens again at the page being read after it was out of the page', async () => {
    const { strip, viewer, host } = await start(Array.from({ length: 1000 }, () => ({ width: 612, height: 792 })));
    // Out of the page the list has no size, as in the web view.
    strip.element.remove();
    sized(strip.element, 150, 0);
    viewer.goToPage(500);
    await host.advance(200);
    sized(strip.element, 150, 600);
    strip.mount(document.body);
    await host.advance(50);
    const item = strip.element.querySelector('.osmira-thumbnail[data-page-index="500"]') as HTMLElement | null;
    expect(item?.getAttribute('aria-selected')).toBe('true');
    const top = parseFloat(item!.style.top);
    expect(top).toBeGreaterThanOrEqual(strip.element.scrollTop);
    expect(top + parseFloat(item!.style.height)).toBeLessThanOrEqual(strip.element.scrollTop + 600 + 32);
  });

  it("fits a long receipt's thumbnail to the render limits and reports nothing", async () => {
    // At 3 device pixels a pixel, 120 pixels wide is 24,000 high.
    const { client, host } = await start([{ width: 216, height: 14_400 }], 3);
    const thumbnail = client.calls.find((call) => call.priority === 'background')!;
    expect(() => wholePageClip(client.document.pages[0]!, thumbnail.request)).not.toThrow();
    expect(host.errors).toEqual([]);
  });
});
