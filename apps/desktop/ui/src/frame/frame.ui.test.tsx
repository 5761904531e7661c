// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import axe from 'axe-core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import type { AppContext } from '../bootstrap';
import { errorSink } from '../errors';
import type { Shell, ShellEvent } from '../shell';
import { slots } from '../slots';
import { keyValueStore } from '../storage';
import { DesktopEngineClient } from '../wire/engine';
import { installFrame } from './frame';
import { kDefaultPreferences, type Preferences } from './preferences';
import { Alert, Modal } from './dialogs';
import {
  Button,
  Checkbox,
  IconButton,
  KeyChord,
  MenuButton,
  Notice,
  ProgressBar,
  RadioGroup,
  Select,
  Switch,
  TextField,
  ToggleButton,
  Tree,
} from '../widgets';
import { Icon } from './icons';

type Answer = (args: Record<string, unknown> | undefined) => unknown;

function desktop(answers: Record<string, Answer> = {}) {
  let stored: Preferences = kDefaultPreferences;
  const listeners = new Map<string, (event: ShellEvent<unknown>) => void>();
  const calls: string[] = [];
  const all: Record<string, Answer> = {
    preferences: () => stored,
    set_preferences: (args) => {
      stored = args?.value as Preferences;
      listeners.get('preferences://changed')?.({ event: 'preferences://changed', payload: stored });
      return null;
    },
    system_motion: () => null,
    graphics_status: () => ({ applies: true, running: 'automatic', set: [], fellBack: false }),
    ...answers,
  };
  const shell: Shell = {
    invoke: async <T,>(command: string, args?: Record<string, unknown> | Uint8Array) => {
      calls.push(command);
      const answer = all[command];
      if (!answer) throw { code: 'unknown-command', message: command };
      return answer(args as Record<string, unknown>) as T;
    },
    listen: async <T,>(event: string, handler: (event: ShellEvent<T>) => void) => {
      listeners.set(event, handler as (event: ShellEvent<unknown>) => void);
      return () => void listeners.delete(event);
    },
    tileBase: 'osmira://localhost/',
    fetch: () => Promise.reject(new Error('no network')),
    decode: () => Promise.reject(new Error('no images')),
    fromPixels: () => Promise.reject(new Error('no images')),
  };
  const context: AppContext = {
    shell,
    transport: 'webp',
    engine: new DesktopEngineClient(shell),
    storage: keyValueStore(() => null),
    errors: errorSink(() => {}),
    slots: slots(),
  };
  return { context, calls, stored: () => stored };
}

async function start(answers?: Record<string, Answer>) {
  const made = desktop(answers);
  const frame = installFrame(made.context);
  const view = render(<App slots={made.context.slots} />);
  await act(async () => {});
  return { ...made, frame, view };
}

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-scheme');
});

const axeOptions = { rules: { region: { enabled: false } } };

describe('widget kit', () => {
  it('has no accessibility violations', async () => {
    const { container } = render(
      <div>
        <Button variant="primary">Open</Button>
        <Button variant="danger-filled">Delete</Button>
        <IconButton icon="close" label="Close" />
        <ToggleButton isSelected onChange={() => {}}>
          Bold
        </ToggleButton>
        <TextField label="Name" value="" onChange={() => {}} description="As it is shown" />
        <TextField label="Pages" value="x" onChange={() => {}} error="Not a page" />
        <Select label="Theme" value="dark" choices={[{ value: 'dark', label: 'Dark' }]} onChange={() => {}} />
        <RadioGroup label="Open in" value="tabs" choices={[{ value: 'tabs', label: 'Tabs' }]} onChange={() => {}} />
        <Switch label="Single keys" isSelected onChange={() => {}} />
        <Checkbox label="Remember" isSelected={false} onChange={() => {}} />
        <Notice tone="warning">Careful</Notice>
        <ProgressBar label="Saving" value={0.4} />
        <MenuButton label="More" items={[{ id: 'a', label: 'A' }]} onAction={() => {}} />
        <Tree label="Outline" items={[{ id: '1', label: 'One', children: [{ id: '2', label: 'Two' }] }]} />
        <KeyChord chord="Mod+Shift+S" />
        <Icon name="no-such-icon" />
      </div>,
    );
    expect(container.querySelectorAll('svg')).toHaveLength(4);
    expect(container.querySelector('.paper-chord')?.textContent).toBe('Ctrl+Shift+S');
    expect((await axe.run(container, axeOptions)).violations).toEqual([]);
  });

  it('gives the focus back to the opener, and the alert takes Escape as cancel', async () => {
    const user = userEvent.setup();
    const cancel = vi.fn();
    function Opener() {
      return <button type="button">Opener</button>;
    }
    const { rerender } = render(<Opener />);
    const opener = screen.getByRole('button', { name: 'Opener' });
    opener.focus();
    const alert = (isOpen: boolean) => (
      <>
        <Opener />
        <Alert isOpen={isOpen} title="Discard?" description="Changes are lost." cancel="Keep" confirm="Discard" onCancel={cancel} onConfirm={() => {}} />
      </>
    );
    rerender(alert(true));
    await act(async () => {});
    expect(screen.getByRole('alertdialog').contains(document.activeElement)).toBe(true);
    await user.keyboard('{Escape}');
    expect(cancel).toHaveBeenCalledOnce();
    rerender(alert(false));
    await act(async () => {});
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Opener' }));
    const required = render(<Modal isOpen isRequired title="Recover" onOpenChange={() => {}} />);
    expect(within(required.baseElement).queryByRole('button', { name: 'Close' })).toBeNull();
  });
});

describe('palette', () => {
  it('finds Settings by part of its title with its chord, runs it and gives the focus back', async () => {
    const user = userEvent.setup();
    const { view } = await start();
    const before = document.createElement('button');
    before.textContent = 'Before';
    document.body.append(before);
    before.focus();
    await user.keyboard('{Control>}k{/Control}');
    // The test DOM has no :focus-within, so the dialog keeps the focus it takes on opening.
    await user.click(await screen.findByRole('textbox', { name: 'Search commands' }));
    await user.keyboard('sett');
    const option = screen.getByRole('option', { name: /Settings…/ });
    expect(option.textContent).toContain('Ctrl+,');
    expect(screen.queryByRole('option', { name: /Save/ })).toBeNull();
    expect((await axe.run(view.baseElement, axeOptions)).violations).toEqual([]);
    await user.keyboard('{Enter}');
    const settings = await screen.findByRole('dialog', { name: 'Settings' });
    expect(within(settings).getByRole('tab', { name: 'General', selected: true })).toBeTruthy();
    expect((await axe.run(view.baseElement, axeOptions)).violations).toEqual([]);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(before);
    before.remove();
  });

  it('bears 500 commands and a 10,000-character query, and closes when a run throws', async () => {
    const user = userEvent.setup();
    const { frame } = await start();
    for (let i = 0; i < 500; i++) frame.registry.register({ id: `bulk.command-${i}`, title: `Bulk command ${i}`, run: () => {} });
    frame.registry.register({
      id: 'bulk.broken',
      title: 'Broken command',
      run: () => {
        throw new Error('broken on purpose');
      },
    });
    const reported = vi.fn();
    window.addEventListener('error', reported);
    act(() => frame.openPalette());
    const search = await screen.findByRole('textbox', { name: 'Search commands' });
    await user.click(search);
    await user.paste('x'.repeat(10_000));
    expect(screen.getByText('No matching commands')).toBeTruthy();
    await user.clear(search);
    await user.keyboard('Broken');
    await user.keyboard('{Enter}');
    await act(async () => {});
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(reported).toHaveBeenCalled();
    window.removeEventListener('error', reported);
    // Rendering 500 rows at each step takes seconds on a busy machine of two cores.
  }, 90_000);
});

describe('palette arguments', () => {
  it('jumps to the argument on a prefix, shows the summary or the error, and runs on Enter', async () => {
    const user = userEvent.setup();
    const { frame } = await start();
    const went: unknown[] = [];
    frame.registry.register({
      id: 'nav.go-to-page',
      title: 'Go to page…',
      args: {
        prompt: 'Page number',
        prefixes: ['p'],
        hint: 'A label or a number',
        parse: (text) => {
          if (text === 'boom') throw new Error('parse broke');
          return /^\d+$/.test(text) ? { ok: true, value: Number(text) - 1, summary: `Page ${text}` } : { ok: false, error: 'Type a page number' };
        },
      },
      run: (_context, page) => void went.push(page),
    });
    act(() => frame.openPalette());
    await user.click(await screen.findByRole('textbox', { name: 'Search commands' }));
    await user.keyboard('p 1');
    const field = await screen.findByRole('textbox', { name: 'Page number' });
    expect(screen.getByText('Page 1')).toBeTruthy();
    await user.type(field, 'x');
    expect(screen.getByText('Type a page number')).toBeTruthy();
    await user.clear(field);
    await user.type(field, '12{Enter}');
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(went).toEqual([11]);
    expect(screen.queryByRole('dialog')).toBeNull();

    // Asked for by a menu without a page, it opens at the prompt, which says what it takes.
    act(() => frame.openPalette('nav.go-to-page'));
    const asked = await screen.findByRole('textbox', { name: 'Page number' });
    expect(screen.getByText('A label or a number')).toBeTruthy();
    await user.type(asked, '3{Enter}');
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(went).toEqual([11, 2]);


    const reported = vi.fn();
    window.addEventListener('error', reported);
    act(() => frame.openPalette());
    await user.click(await screen.findByRole('textbox', { name: 'Search commands' }));
    await user.keyboard('p boom');
    await act(async () => {});
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(reported).toHaveBeenCalled();
    window.removeEventListener('error', reported);
  });
});

describe('settings', () => {
  it('writes the whole record, and a refused write keeps the confirmed one and says so', async () => {
    const user = userEvent.setup();
    let refuse = false;
    let written: unknown;
    const { frame } = await start({
      set_preferences: (args) => {
        if (refuse) throw { code: 'io', message: 'the disk is full' };
        written = args?.value;
        return null;
      },
    });
    act(() => frame.openSettings('keyboard'));
    const single = await screen.findByRole('switch', { name: 'Single-key shortcuts' });
    await user.click(single);
    await act(async () => {});
    expect(written).toEqual({ ...kDefaultPreferences, singleKeys: false });
    expect(frame.preferences.get().singleKeys).toBe(false);
    refuse = true;
    await user.click(single);
    await act(async () => {});
    expect(frame.preferences.get().singleKeys).toBe(false);
    expect(screen.getByRole('region', { name: 'Notifications' }).textContent).toContain(
      'The settings could not be saved: the disk is full',
    );
  });

  it('sets the theme from its command and shows it checked', async () => {
    const { frame } = await start();
    await act(() => frame.registry.run('view.theme', 'dark', 'menu'));
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(frame.registry.checked('view.theme')).toBe('dark');
  });

  it('shows the graphics notice once when the start fell back', async () => {
    const taken: boolean[] = [true, false];
    const { calls } = await start({
      graphics_status: () => ({ applies: true, running: 'compatibility', set: [], fellBack: true }),
      graphics_take_notice: () => taken.shift(),
    });
    expect(calls.filter((c) => c === 'graphics_take_notice')).toHaveLength(1);
    expect(await screen.findByText(/started in graphics compatibility mode/)).toBeTruthy();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Graphics settings' }));
    expect(await screen.findByRole('tab', { name: 'Graphics', selected: true })).toBeTruthy();
  });
});
