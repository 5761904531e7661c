import { describe, expect, it } from 'vitest';
import { initialViewOperation, pageError, readInitialView, zoomChoices, zoomOfViewer, type ViewForm } from './initialView';

const ids = ['p1', 'p2', 'p3', 'p4', 'p5'];
const plain = { open: { kind: 'default' }, preferences: {} };

function changed(answer: unknown, change: (form: ViewForm) => ViewForm) {
  const read = readInitialView(answer, ids.length);
  return initialViewOperation(change(read.form), read.form, read, ids);
}

describe('the initial view', () => {
  it('reads the open target, layout, mode and window flags', () => {
    const read = readInitialView(
      {
        open: { kind: 'page', target: { page: 4, view: { kind: 'at', zoom: 1.333 } } },
        pageLayout: 'twoPageLeft',
        pageMode: 'outlines',
        preferences: { hideToolbar: true, hideMenubar: true, hideWindowUi: false, displayDocTitle: true },
      },
      5,
    );
    expect(read).toEqual({
      form: { page: '5', zoom: 133, layout: 'twoPageLeft', mode: 'outlines', window: { displayDocTitle: true, fitWindow: false, hideControls: false } },
      action: null,
    });
    expect(readInitialView({ open: { kind: 'page', target: { page: 0, view: { kind: 'fit-width' } } } }, 5).form).toMatchObject({ page: '', zoom: 'fitWidth' });
    expect(readInitialView({ open: { kind: 'action', action: 'JavaScript' } }, 5).action).toBe('JavaScript');
    expect(zoomChoices(133)).toEqual(['fitWidth', 'default', 'fitPage', 50, 75, 100, 125, 133, 150, 200]);
  });

  it.each([
    ['', null],
    ['5', null],
    ['0', 'Enter a page from 1 to 5, or leave it empty.'],
    ['6', 'Enter a page from 1 to 5, or leave it empty.'],
    ['2.5', 'Enter a page from 1 to 5, or leave it empty.'],
  ])('checks the page %j', (text, error) => expect(pageError(text, 5)).toBe(error));

  it('sends only what changed', () => {
    expect(changed(plain, (form) => form)).toBeNull();
    expect(changed(plain, (form) => ({ ...form, page: '5', zoom: 'fitWidth' }))).toEqual({ op: 'setInitialView', args: { open: { page: 'p5', zoom: 'fitWidth' } } });
    expect(changed(plain, (form) => ({ ...form, zoom: 150 }))).toEqual({ op: 'setInitialView', args: { open: { page: 'p1', zoom: 150 } } });
    const opened = { open: { kind: 'page', target: { page: 2, view: { kind: 'fit' } } } };
    expect(changed(opened, (form) => ({ ...form, page: '', zoom: 'default' }))).toEqual({ op: 'setInitialView', args: { open: null } });
    expect(changed(plain, (form) => ({ ...form, layout: 'twoPageLeft', mode: 'outlines' }))).toEqual({
      op: 'setInitialView',
      args: { pageLayout: 'twoPageLeft', pageMode: 'outlines' },
    });
    expect(changed({ ...plain, pageMode: 'thumbnails' }, (form) => ({ ...form, mode: 'unset' }))).toEqual({ op: 'setInitialView', args: { pageMode: null } });
    expect(changed(plain, (form) => ({ ...form, window: { ...form.window, hideControls: true, displayDocTitle: true } }))).toEqual({
      op: 'setInitialView',
      args: { preferences: { displayDocTitle: true, hideToolbar: true, hideMenubar: true, hideWindowUi: true } },
    });
  });

  it('leaves the opening alone when the file opens with an action', () => {
    const action = { open: { kind: 'action', action: 'JavaScript' } };
    expect(changed(action, (form) => ({ ...form, page: '3', layout: 'oneColumn' }))).toEqual({ op: 'setInitialView', args: { pageLayout: 'oneColumn' } });
  });

  it('takes the viewer’s zoom by name or as a rounded percentage', () => {
    expect([zoomOfViewer('fit-width', 80), zoomOfViewer('fit-page', 60), zoomOfViewer(1.234, 123.4)]).toEqual(['fitWidth', 'fitPage', 123]);
  });
});
