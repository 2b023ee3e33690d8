import { act, cleanup, configure, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installLayout } from '../../shell/controls/testSupport';
import type { Session } from '../data/types';
import McpConsent from './McpConsent';
import { FakeMcpServer, TEST_CSRF, apiFailure } from './testing/fakeMcpServer';

const session: Session = { library_id: 'lib-1', title: 'Field notes', handle: 'ada', csrf: TEST_CSRF };
const connectRequest = { client_id: 'client-42', state: 'xyz', redirect_uri: 'http://127.0.0.1:8123/callback' };
const rawRequest = JSON.stringify(connectRequest);

// The screens answer as soon as the stand-in does; the long limit only keeps a busy machine from failing them.
configure({ asyncUtilTimeout: 60_000 });

let server: FakeMcpServer;
let removeLayout = () => {};

beforeAll(() => {
  removeLayout = installLayout((element) =>
    element.getAttribute('role') === 'combobox' ? { left: 40, top: 100, width: 240, height: 44 } : null,
  );
});

afterAll(() => removeLayout());

beforeEach(() => {
  server = new FakeMcpServer();
  server.consentDetails = {
    name: 'Research Helper',
    callback: 'http://127.0.0.1:8123/callback',
    local: true,
    projects: [
      { id: 'proj-a', title: 'Rivers' },
      { id: 'proj-b', title: 'Bridges' },
    ],
    allow_proposals: true,
  };
  window.history.replaceState({ boardPath: ['root'] }, '', `/studio?view=1#connect-mcp=${encodeURIComponent(rawRequest)}`);
});

afterEach(() => cleanup());

function openConsent(request = rawRequest) {
  const onLeave = vi.fn();
  const replacePage = vi.fn();
  const user = userEvent.setup();
  render(<McpConsent session={session} request={request} onLeave={onLeave} transport={server.request} replacePage={replacePage} />);
  return { user, onLeave, replacePage };
}

async function openCheckedConsent() {
  const opened = openConsent();
  await screen.findByText('Research Helper');
  return opened;
}

function button(name: string) {
  return screen.getByRole('button', { name }) as HTMLButtonElement;
}

async function chooseProject(user: ReturnType<typeof userEvent.setup>, title: string) {
  await user.click(screen.getByRole('combobox', { name: 'Project' }));
  await user.click(screen.getByRole('option', { name: title }));
}

describe('McpConsent request', () => {
  it('checks the request with the server and says who asks, for whom and where it returns', async () => {
    const gate = server.hold('mcp/oauth/request');
    openConsent();
    expect(screen.getByText('Mivora')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Connect to Mivora' })).toBeTruthy();
    await gate.reached;
    expect(screen.getByRole('status').textContent).toBe('Checking the connection request…');
    await act(async () => gate.release());

    await screen.findByText('Research Helper');
    expect(server.callsTo('mcp/oauth/request')).toEqual([{ path: 'mcp/oauth/request', body: connectRequest, csrf: TEST_CSRF }]);
    const paragraphs = [...document.querySelectorAll('form > p')].map((line) => line.textContent);
    expect(paragraphs).toEqual([
      'Research Helper is asking to read one project in ada for one hour.',
      'Mivora will return you to http://127.0.0.1:8123/callback',
      'That address is on this device. Continue only if you opened this request from the client yourself.',
    ]);
    expect(screen.getByRole('combobox', { name: 'Project' }).textContent).toBe('Choose a project…');
    expect(screen.getByRole('combobox', { name: 'Project' }).getAttribute('aria-required')).toBe('true');
    expect((screen.getByLabelText('Allow proposed changes for review') as HTMLInputElement).checked).toBe(false);
    expect(button('Allow access').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Open Mivora to create a project' })).toBeNull();
  });

  it('leaves out the warning and the proposal check box when the client asks for neither', async () => {
    server.consentDetails = { name: 'Reader', callback: 'https://client.test/back', local: false, projects: [], allow_proposals: false };
    openConsent();
    await screen.findByText('Reader');
    expect(screen.queryByText(/That address is on this device/)).toBeNull();
    expect(screen.queryByLabelText('Allow proposed changes for review')).toBeNull();
  });

  it.each([
    ['text that is not JSON', '{"client_id": '],
    ['an empty value', ''],
    ['JSON that is not an object', '"client-42"'],
  ])('refuses %s without asking the server', async (_, request) => {
    const { user, onLeave } = openConsent(request);
    expect(screen.getByRole('alert').textContent).toBe('This connection request is unavailable. Start again from your client.');
    expect(server.calls).toEqual([]);

    const entries = window.history.length;
    await user.click(button('Back to Mivora'));
    expect(onLeave).toHaveBeenCalledTimes(1);
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe('/studio?view=1');
    expect(window.history.length).toBe(entries);
    expect(window.history.state).toEqual({ boardPath: ['root'] });
  });

  it('shows a request the server refuses as unavailable', async () => {
    server.failNext('mcp/oauth/request', apiFailure(404, 'mcp_request_unknown'));
    openConsent();
    expect((await screen.findByRole('alert')).textContent).toBe('This connection request is unavailable. Start again from your client.');
    expect(button('Back to Mivora')).toBeTruthy();
  });
});

describe('McpConsent decision', () => {
  it('allows access to the chosen project and replaces the page with the returned address', async () => {
    const { user, replacePage } = await openCheckedConsent();
    await chooseProject(user, 'Bridges');
    await user.click(screen.getByLabelText('Allow proposed changes for review'));
    await user.click(button('Allow access'));

    await waitFor(() => expect(replacePage).toHaveBeenCalledWith(server.redirect));
    expect(server.callsTo('mcp/oauth/decision')).toEqual([
      { path: 'mcp/oauth/decision', body: { request: connectRequest, project_id: 'proj-b', allow_proposals: true }, csrf: TEST_CSRF },
    ]);
    expect(button('Allow access').disabled).toBe(true);
    expect(button('Decline').disabled).toBe(true);
  });

  it('still sends a decline and follows the returned address', async () => {
    server.redirect = 'http://127.0.0.1:8123/callback?error=access_denied';
    const { user, replacePage } = await openCheckedConsent();
    await chooseProject(user, 'Rivers');
    await user.click(screen.getByLabelText('Allow proposed changes for review'));
    await user.click(button('Decline'));

    await waitFor(() => expect(replacePage).toHaveBeenCalledWith(server.redirect));
    expect(server.callsTo('mcp/oauth/decision').map((call) => call.body)).toEqual([
      { request: connectRequest, project_id: null, allow_proposals: false },
    ]);
  });

  it('keeps the page after a failed decision, sends one decision at a time, and lets the user try again', async () => {
    const { user, replacePage } = await openCheckedConsent();
    await chooseProject(user, 'Rivers');
    server.failNext('mcp/oauth/decision', apiFailure(401, 'session_required'));
    await user.click(button('Allow access'));
    expect((await screen.findByRole('alert')).textContent).toBe('Sign in again to manage MCP access.');
    expect(replacePage).not.toHaveBeenCalled();

    const gate = server.hold('mcp/oauth/decision');
    await user.click(button('Allow access'));
    await gate.reached;
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button('Decline').disabled).toBe(true);
    await user.click(button('Decline'));
    await act(async () => gate.release());

    await waitFor(() => expect(replacePage).toHaveBeenCalledTimes(1));
    expect(server.callsTo('mcp/oauth/decision').map((call) => (call.body as { project_id: unknown }).project_id)).toEqual([
      'proj-a',
      'proj-a',
    ]);
  });

  it.each([
    ['a script address', 'javascript:alert(1)'],
    ['no address', ''],
  ])('does not follow %s', async (_, redirect) => {
    server.redirect = redirect;
    const { user, replacePage } = await openCheckedConsent();
    await user.click(button('Decline'));
    expect((await screen.findByRole('alert')).textContent).toBe('Mivora could not complete this request. Refresh and try again.');
    expect(replacePage).not.toHaveBeenCalled();
    expect(button('Decline').disabled).toBe(false);
  });

  it('sends a library without projects back to the studio to create one', async () => {
    server.consentDetails = { name: 'Reader', callback: 'https://client.test/back', local: false, projects: [], allow_proposals: false };
    const { user, onLeave } = openConsent();
    await screen.findByText('Reader');
    expect(button('Allow access').disabled).toBe(true);

    await user.click(button('Open Mivora to create a project'));
    expect(onLeave).toHaveBeenCalledTimes(1);
    expect(window.location.hash).toBe('');
    expect(server.callsTo('mcp/oauth/decision')).toEqual([]);
  });
});
