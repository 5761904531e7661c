// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { linkAt, openableAddress, PageLinks, pageLinks, type LinkAction } from './links';

describe('links', () => {
  it('reads the engine answer leniently, each kind of link', () => {
    const links = pageLinks([
      { rect: [10, 40, 110, 20], kind: 'goto', target: { page: 3, view: { kind: 'fit' } } },
      { rect: [0, 0, 5, 5], kind: 'named', text: 'chapter.1' },
      { rect: [0, 0, 5, 5], kind: 'uri', text: 'https://example.org/' },
      { rect: [0, 0, 5, 5], kind: 'launch', text: 'Launch' },
      { rect: [0, 0, 5, 5], kind: 'remote', text: 'GoToR' },
      { rect: [0, 0, 5], kind: 'goto', target: { page: 1 } },
      { rect: [0, 0, 5, 5], kind: 'goto' },
      { rect: [0, 0, 5, 5], kind: 'uri', text: '' },
      null,
    ]);
    expect(links.map((link) => link.action.kind)).toEqual(['goto', 'named', 'uri', 'refused', 'refused']);
    expect(links[0]!.rect).toEqual([10, 20, 110, 40]);
    expect(pageLinks('not a list')).toEqual([]);
    expect(linkAt(links, 50, 30)).toBe(links[0]);
    expect(linkAt(links, 50, 50)).toBeNull();
  });

  it.each([
    ['https://example.org/a b', 'https://example.org/a%20b'],
    ['http://example.org', 'http://example.org/'],
    ['mailto:someone@example.org', 'mailto:someone@example.org'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['osmira-app://localhost/index.html', null],
    ['not an address', null],
  ])('offers %j to open as %j', (uri, offered) => {
    expect(openableAddress(uri)).toBe(offered);
  });

  it('shows the pointer over a link and follows a click, but not a drag', async () => {
    const element = document.createElement('div');
    const followed: LinkAction[] = [];
    const links = new PageLinks({
      element,
      linksOf: async () => [{ rect: [0, 0, 100, 20], action: { kind: 'uri', uri: 'https://example.org/' } }],
      pagePointAt: (x, y) => ({ page: 0, x, y }),
      follow: (action) => void followed.push(action),
    });
    links.onMount(0);
    await vi.waitFor(() => expect(links.at(10, 10)).not.toBeNull());
    const mouse = (type: string, x: number, y: number, extra: MouseEventInit = {}) =>
      element.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, detail: 1, bubbles: true, ...extra }));
    mouse('mousemove', 10, 10);
    expect(element.style.cursor).toBe('pointer');
    mouse('mousemove', 10, 50);
    expect(element.style.cursor).toBe('');
    mouse('mousedown', 10, 10);
    mouse('click', 11, 10);
    expect(followed).toHaveLength(1);
    mouse('mousedown', 10, 10);
    mouse('click', 60, 12);
    expect(followed).toHaveLength(1);
  });

  it('held, asks for no page until released, then for each page still mounted', () => {
    const asked: number[] = [];
    const links = new PageLinks({
      element: document.createElement('div'),
      linksOf: async (page) => (asked.push(page), []),
      pagePointAt: () => null,
      follow: () => {},
    });
    links.hold();
    links.onMount(3);
    links.onMount(4);
    links.onUnmount(3);
    links.reset();
    expect(asked).toEqual([]);
    links.release();
    expect(asked).toEqual([4]);
    links.release();
    links.onMount(5);
    expect(asked).toEqual([4, 5]);
  });
});
