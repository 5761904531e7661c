// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PasswordDialog, ProtectDialog } from './dialogs';
import { kDefaultChoices } from './protection';

afterEach(cleanup);

describe('the protect dialog', () => {
  it('tells a problem at its moment, focuses its field, and protects with what was typed', async () => {
    const onProtect = vi.fn();
    render(<ProtectDialog change={false} choices={kDefaultChoices} signatures={[{ field: 'Sig1' }]} pdfa busy={null} error={null} onProtect={onProtect} onClose={() => {}} />);
    const user = userEvent.setup();
    const main = screen.getByRole('button', { name: 'Remove signature and PDF/A claim, then protect' });
    expect(screen.getByText('Protecting removes 1 signature.')).toBeTruthy();
    await user.click(main);
    expect(onProtect).not.toHaveBeenCalled();
    expect(screen.getByText('Type a password to open the file, or untick Require a password to open.')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('Open password'));
    await user.type(screen.getByLabelText('Open password'), 'secret');
    // After a first attempt the mismatch shows at once.
    await user.type(screen.getByLabelText('Type it again'), 'sec');
    expect(screen.getByText('The passwords don’t match.')).toBeTruthy();
    await user.type(screen.getByLabelText('Type it again'), 'ret');
    expect(screen.queryByText('The passwords don’t match.')).toBeNull();
    await user.click(screen.getByText('Limit printing, copying and editing'));
    expect(screen.getByText('Adding comments lets people fill in forms too.')).toBeTruthy();
    await user.type(screen.getByLabelText('Permissions password (needed to change these limits)'), 'secret');
    expect(screen.getByText('Use a different password from the open password: the open password would lift the limits.')).toBeTruthy();
    await user.type(screen.getByLabelText('Permissions password (needed to change these limits)'), '2');
    await user.click(main);
    expect(onProtect).toHaveBeenCalledWith({ ...kDefaultChoices, limit: true }, { open: 'secret', again: 'secret', owner: 'secret2' }, false);
  });
});

describe('the password dialog', () => {
  it('says an empty or wrong password and selects it to be typed again', async () => {
    const onSubmit = vi.fn();
    const props = { purpose: 'remove' as const, explanation: 'x', field: true, busy: false, error: null, onSubmit, onChange: () => {}, onClose: () => {} };
    const { rerender } = render(<PasswordDialog {...props} wrong={null} />);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Permissions password'), 'x');
    await user.click(screen.getByRole('button', { name: 'Remove protection' }));
    expect(onSubmit).toHaveBeenCalledWith('x');
    rerender(<PasswordDialog {...props} wrong="wrong" />);
    expect(screen.getByText('That password doesn’t match. Check with whoever protected the file.')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('Permissions password'));
  });
});
