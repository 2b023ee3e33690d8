import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installDialogSupport } from '../../shell/controls/testSupport';
import type { PasskeyMode, Session } from '../data/types';
import { CONFIG, FakeFailure, SESSION, fakeClient } from './testing/fakeClient';
import WebStudio from './WebStudio';

vi.mock('../assistant/McpConsent', () => ({
  default: ({ request }: { request: string }) => <p>Consent for {request}</p>,
}));

beforeAll(installDialogSupport);

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/boards');
});

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (reason: unknown) => void = () => undefined;
  const promise = new Promise<T>((settle, fail) => {
    resolve = settle;
    reject = fail;
  });
  return { promise, resolve, reject };
}

async function signedOutPage(config = CONFIG, overrides = {}) {
  const client = fakeClient({ fetchSession: vi.fn(async () => null), fetchConfig: vi.fn(async () => config), ...overrides });
  render(<WebStudio client={client} />);
  await screen.findByRole('textbox', { name: 'Account name' });
  return client;
}

function typeAndSubmit(handle: string, code?: string) {
  fireEvent.change(screen.getByRole('textbox', { name: 'Account name' }), { target: { value: handle } });
  if (code !== undefined) fireEvent.change(screen.getByLabelText(/code$/), { target: { value: code } });
  fireEvent.submit(screen.getByRole('textbox', { name: 'Account name' }).closest('form') as HTMLFormElement);
}

describe('start-up', () => {
  it('says it opens, shows a failure with Try again, and fetches both again', async () => {
    const session = deferred<Session | null>();
    const fetchSession = vi.fn().mockReturnValueOnce(session.promise).mockResolvedValueOnce(null);
    const fetchConfig = vi.fn(async () => CONFIG);
    render(<WebStudio client={fakeClient({ fetchSession, fetchConfig })} />);
    expect(screen.getByRole('heading', { name: 'Mivora' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Opening Mivora…');

    await act(async () => session.reject(new FakeFailure(503, 'Mivora could not complete the request. Try again.')));
    expect(screen.getByRole('alert').textContent).toBe('Mivora could not complete the request. Try again.');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('heading', { name: 'Open your studio' })).toBeTruthy();
    expect(fetchSession).toHaveBeenCalledTimes(2);
    expect(fetchConfig).toHaveBeenCalledTimes(2);
  });
});

describe('sign-in page', () => {
  it.each([
    ['login', { ...CONFIG }, 'Open your studio', 'Sign in with a passkey', undefined, ['Create an account', 'Use recovery code']],
    ['login without registration', { ...CONFIG, can_register: false }, 'Open your studio', 'Sign in with a passkey', undefined, ['Use recovery code']],
    ['register with a setup code', { ...CONFIG, needs_code: true }, 'Create your studio', 'Create with a passkey', 'Setup code', ['Sign in instead']],
  ])('%s', async (_name, config, heading, submit, codeLabel, links) => {
    await signedOutPage(config);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(heading);
    expect(screen.getByRole('button', { name: submit })).toBeTruthy();
    const code = codeLabel === undefined ? null : screen.getByLabelText(codeLabel);
    expect(code?.getAttribute('type') ?? null).toBe(codeLabel === undefined ? null : 'password');
    expect(code?.getAttribute('name') ?? null).toBe(codeLabel === undefined ? null : 'code');
    const modeLinks = screen.getAllByRole('button').filter((button) => button.getAttribute('type') === 'button');
    expect(modeLinks.map((button) => button.textContent)).toEqual(links);
    const handle = screen.getByRole('textbox', { name: 'Account name' });
    expect([handle.getAttribute('autocomplete'), handle.getAttribute('minlength'), handle.getAttribute('maxlength'), handle.hasAttribute('required')]).toEqual(['username', '3', '32', true]);
  });

  it('recovers with the recovery code, waits for the passkey with the mode links off, and shows a failure until the mode changes', async () => {
    const flow = deferred<{ session: Session }>();
    const runPasskeyFlow = vi.fn((_mode: PasskeyMode, _handle: string, _code?: string) => flow.promise);
    await signedOutPage(CONFIG, { runPasskeyFlow });
    fireEvent.click(screen.getByRole('button', { name: 'Use recovery code' }));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Recover your studio');
    expect(screen.getByText(/Existing sessions and paired computers will need to reconnect\./)).toBeTruthy();

    typeAndSubmit('ada_1', 'ABCD-EFGH');
    expect(runPasskeyFlow).toHaveBeenCalledWith('recover', 'ada_1', 'ABCD-EFGH');
    expect(screen.getByRole('button', { name: 'Waiting for your passkey…' }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('button', { name: 'Sign in instead' }).hasAttribute('disabled')).toBe(true);

    await act(async () => flow.reject(new FakeFailure(400, 'Mivora could not verify that account name and recovery code.')));
    expect(screen.getByRole('alert').textContent).toBe('Mivora could not verify that account name and recovery code.');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in instead' }));
    expect(screen.queryByRole('alert')).toBeNull();
    typeAndSubmit('ada_1');
    expect(runPasskeyFlow).toHaveBeenLastCalledWith('login', 'ada_1', undefined);
  });

  it('enters the studio after creating an account and shows the new recovery code over it once', async () => {
    const runPasskeyFlow = vi.fn(async () => ({ session: SESSION, recoveryCode: 'SAVE-ME-1234' }));
    const client = await signedOutPage({ ...CONFIG, needs_code: true }, { runPasskeyFlow });
    typeAndSubmit('ada', 'setup-1');
    expect(runPasskeyFlow).toHaveBeenCalledWith('register', 'ada', 'setup-1');
    const dialog = await screen.findByRole('dialog', { name: 'Save your recovery code' });
    expect(dialog.textContent).toContain('SAVE-ME-1234');
    expect(await screen.findByRole('heading', { name: 'Field library' })).toBeTruthy();
    expect(client.data.started).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'I saved the code' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Save your recovery code' })).toBeNull());
  });
});

describe('assistant consent', () => {
  it.each([
    ['assistant access enabled', true, 'Consent for {"client":"x"}'],
    ['assistant access disabled', false, undefined],
  ])('with %s', async (_name, enabled, consent) => {
    window.history.replaceState(null, '', '/studio#connect-mcp=%7B%22client%22%3A%22x%22%7D');
    render(<WebStudio client={fakeClient({ fetchConfig: vi.fn(async () => ({ ...CONFIG, mcp_enabled: enabled })) })} />);
    if (consent === undefined) expect(await screen.findByRole('heading', { name: 'Field library' })).toBeTruthy();
    else expect((await screen.findByText(consent)).textContent).toBe(consent);
  });

  it('waits until a new recovery code was shown', async () => {
    window.history.replaceState(null, '', '/studio#connect-mcp=%7B%7D');
    const client = fakeClient({
      fetchSession: vi.fn(async () => null),
      fetchConfig: vi.fn(async () => ({ ...CONFIG, mcp_enabled: true })),
      runPasskeyFlow: vi.fn(async () => ({ session: SESSION, recoveryCode: 'CODE' })),
    });
    render(<WebStudio client={client} />);
    await screen.findByRole('textbox', { name: 'Account name' });
    typeAndSubmit('ada');
    await screen.findByRole('dialog', { name: 'Save your recovery code' });
    expect(screen.queryByText('Consent for {}')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'I saved the code' }));
    expect(await screen.findByText('Consent for {}')).toBeTruthy();
  });
});
