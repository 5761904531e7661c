// @vitest-environment happy-dom
import { act, render, screen } from '@testing-library/react';
import axe from 'axe-core';
import { describe, expect, it } from 'vitest';
import { App } from './App';
import { bootstrap, type TestHandle } from './bootstrap';
import type { Shell } from './shell';
import { slots } from './slots';

const shell: Shell = {
  invoke: async <T,>() => null as T,
  listen: async () => () => {},
  tileBase: 'osmira://localhost/',
  fetch: () => Promise.reject(new Error('no network')),
  decode: () => Promise.reject(new Error('no images')),
  fromPixels: () => Promise.reject(new Error('no images')),
};

describe('application root', () => {
  it('shows its landmarks and fills its slots', async () => {
    const filled = slots();
    let mounted = 0;
    const { container } = render(<App slots={filled} onMounted={() => mounted++} />);
    expect(screen.getByRole('main')).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Notifications' })).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Tools' })).toBeTruthy();
    expect(mounted).toBe(1);
    act(() => filled.fill('workspace', <p>Pages</p>));
    expect(screen.getByRole('main').textContent).toBe('Pages');
    const results = await axe.run(container, { rules: { region: { enabled: false } } });
    expect(results.violations).toEqual([]);
  });

  it('starts once per window, with the test handle only under automation', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    let installed = 0;
    const context = bootstrap({ scope: window, shell, root, install: () => (installed++, {}), automation: true });
    expect(bootstrap({ scope: window, shell, root })).toBe(context);
    expect(installed).toBe(1);
    expect(context.transport).toBe('webp');
    const handle = (window as Window & { __osmiraTest?: TestHandle }).__osmiraTest;
    expect(handle?.context).toBe(context);
    await act(async () => {});
    expect(root.dataset.mounted).toBe('true');
    expect(handle?.mounted()).toBe(true);
  });
});
