import { act, cleanup, configure, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialogSupport, installLayout } from '../../shell/controls/testSupport';
import type { Session } from '../data/types';
import McpPanel from './McpPanel';
import { FakeMcpServer, TEST_CSRF, apiFailure } from './testing/fakeMcpServer';

const session: Session = { library_id: 'lib-1', title: 'Field notes', handle: 'ada', csrf: TEST_CSRF };

// The screens answer as soon as the stand-in does; the long limit only keeps a busy machine from failing them.
configure({ asyncUtilTimeout: 60_000 });

let server: FakeMcpServer;
let removeLayout = () => {};

beforeAll(() => {
  installDialogSupport();
  removeLayout = installLayout((element) =>
    element.getAttribute('role') === 'combobox' ? { left: 40, top: 100, width: 240, height: 44 } : null,
  );
});

afterAll(() => removeLayout());

beforeEach(() => {
  server = new FakeMcpServer();
  server.projects = [
    { id: 'proj-a', title: 'Rivers' },
    { id: 'proj-b', title: 'Bridges' },
  ];
});

afterEach(() => cleanup());

function openPanel() {
  const onClose = vi.fn();
  const user = userEvent.setup();
  const view = render(<McpPanel session={session} onClose={onClose} transport={server.request} />);
  return { user, onClose, view };
}

async function openLoadedPanel() {
  const opened = openPanel();
  await screen.findByText(server.endpoint);
  return opened;
}

function button(name: string | RegExp) {
  return screen.getByRole('button', { name });
}

async function createGrant(user: ReturnType<typeof userEvent.setup>, name: string, options: { project?: string; allowProposals?: boolean } = {}) {
  if (options.project !== undefined) {
    await user.click(screen.getByRole('combobox', { name: 'Project' }));
    await user.click(screen.getByRole('option', { name: options.project }));
  }
  await user.type(screen.getByLabelText('Client name'), name);
  if (options.allowProposals === true) await user.click(screen.getByLabelText('Allow proposed changes for review'));
  await user.click(button('Create one-hour access'));
}

describe('McpPanel overview', () => {
  it('says it is loading, then shows the endpoint and a grant form on the first project', async () => {
    const gate = server.hold('mcp');
    openPanel();
    await gate.reached;
    expect(screen.getByRole('dialog', { name: 'Project access' })).toBeTruthy();
    expect(screen.getByText('Loading project access…')).toBeTruthy();
    expect(screen.getByText('MCP')).toBeTruthy();
    await act(async () => gate.release());

    await screen.findByText(server.endpoint);
    expect(screen.queryByText('Loading project access…')).toBeNull();
    expect(screen.getByRole('combobox', { name: 'Project' }).textContent).toBe('Rivers');
    expect((screen.getByLabelText('Client name') as HTMLInputElement).placeholder).toBe('Research assistant');
    expect((screen.getByLabelText('Client name') as HTMLInputElement).maxLength).toBe(80);
    expect((screen.getByLabelText('Allow proposed changes for review') as HTMLInputElement).checked).toBe(false);
    expect(screen.queryByRole('heading', { name: 'Connected clients' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Proposals' })).toBeNull();
  });

  it('offers no grant form to a library without projects', async () => {
    server.projects = [];
    await openLoadedPanel();
    expect(screen.getByText('Create a board before connecting a client.')).toBeTruthy();
    expect(screen.queryByLabelText('Client name')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Create one-hour access' })).toBeNull();
  });

  it('shows a failed load as an alert and loads again from the refresh button', async () => {
    server.failNext('mcp', apiFailure(401, 'session_required'));
    const { user } = openPanel();
    expect((await screen.findByRole('alert')).textContent).toBe('Sign in again to manage MCP access.');

    await user.click(button('Refresh MCP access'));
    await screen.findByText(server.endpoint);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('lists grants and proposals with their projects, falling back to a project id', async () => {
    server.grants = [
      { id: 'g1', label: 'Writer', project_id: 'proj-a', active: true, allow_proposals: true },
      { id: 'g2', label: 'Reader', project_id: 'proj-gone', active: true, allow_proposals: false },
      { id: 'g3', label: 'Old', project_id: 'proj-b', active: false, allow_proposals: true },
    ];
    server.proposals = [
      { id: 'p1', label: 'Tidy notes', project_id: 'proj-b', state: 'pending', checksum: 'c1', actions: [{}, {}, {}] },
      { id: 'p2', label: 'One link', project_id: 'proj-a', state: 'applied', checksum: 'c2', actions: [{}] },
    ];
    await openLoadedPanel();

    const clients = within(screen.getByRole('region', { name: 'Connected clients' }));
    expect(clients.getAllByRole('listitem').map((item) => item.querySelector('.mcp-entry')?.textContent)).toEqual([
      'WriterRivers · Read and propose',
      'Readerproj-gone · Read only',
      'OldBridges · Inactive',
    ]);
    expect(clients.getAllByRole('button').map((revoke) => revoke.getAttribute('aria-label'))).toEqual([
      'Revoke access for Writer',
      'Revoke access for Reader',
    ]);
    const proposals = within(screen.getByRole('region', { name: 'Proposals' }));
    expect(proposals.getAllByRole('listitem').map((item) => item.querySelector('.mcp-entry')?.textContent)).toEqual([
      'Tidy notesBridges · 3 changes · pending',
      'One linkRivers · 1 change · applied',
    ]);
  });
});

describe('McpPanel grants', () => {
  it('creates a grant from the form and shows its token once', async () => {
    const { user, view } = await openLoadedPanel();
    await createGrant(user, '  Lab assistant  ', { project: 'Bridges', allowProposals: true });

    await screen.findByText('mcp-token-1');
    expect(server.callsTo('mcp/grants').map((call) => call.body)).toEqual([
      { label: 'Lab assistant', project_id: 'proj-b', allow_proposals: true },
    ]);
    const expiry = new Date(1_900_000_000 * 1000).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
    expect(screen.getByText(`Copy this token into your MCP client. It expires at ${expiry}.`)).toBeTruthy();
    expect((screen.getByLabelText('Client name') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Allow proposed changes for review') as HTMLInputElement).checked).toBe(false);
    expect(screen.getByRole('combobox', { name: 'Project' }).textContent).toBe('Bridges');
    expect(within(screen.getByRole('region', { name: 'Connected clients' })).getByText('Bridges · Read and propose')).toBeTruthy();

    await user.click(button('Copy token'));
    await screen.findByRole('button', { name: 'Copied' });
    // The test's user brings a clipboard of its own.
    expect(await navigator.clipboard.readText()).toBe('mcp-token-1');

    view.unmount();
    await openLoadedPanel();
    expect(screen.getByText('Lab assistant')).toBeTruthy();
    expect(screen.queryByText('mcp-token-1')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Copy token' })).toBeNull();
  });

  it('keeps the create button disabled while the client name is blank', async () => {
    const { user } = await openLoadedPanel();
    const create = button('Create one-hour access') as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    await user.type(screen.getByLabelText('Client name'), '   ');
    expect(create.disabled).toBe(true);
    await user.type(screen.getByLabelText('Client name'), 'x');
    expect(create.disabled).toBe(false);
  });

  it('hides the shown token only when its own grant is revoked', async () => {
    server.grants = [{ id: 'other/1', label: 'Other', project_id: 'proj-a', active: true, allow_proposals: false }];
    const { user } = await openLoadedPanel();
    await createGrant(user, 'Mine');
    await screen.findByText('mcp-token-1');

    await user.click(button('Revoke access for Other'));
    await waitFor(() => expect(screen.getByText('Rivers · Inactive')).toBeTruthy());
    expect(screen.getByText('mcp-token-1')).toBeTruthy();

    await user.click(button('Revoke access for Mine'));
    await waitFor(() => expect(screen.queryByText('mcp-token-1')).toBeNull());
    expect(screen.queryByRole('button', { name: /Revoke access/ })).toBeNull();
    expect(server.calls.filter((call) => call.path.endsWith('/revoke')).map((call) => call.path)).toEqual([
      'mcp/grants/other%2F1/revoke',
      'mcp/grants/grant%201%2Fnew/revoke',
    ]);
  });

  it('runs one action at a time and clears the alert when the next one starts', async () => {
    server.grants = [{ id: 'g1', label: 'Writer', project_id: 'proj-a', active: true, allow_proposals: false }];
    server.proposals = [{ id: 'p1', label: 'Tidy', project_id: 'proj-a', state: 'pending', checksum: 'c1', actions: [] }];
    const { user } = await openLoadedPanel();
    server.failNext('mcp/grants/g1/revoke', apiFailure(500, 'unavailable'));
    await user.click(button('Revoke access for Writer'));
    expect((await screen.findByRole('alert')).textContent).toBe('Mivora could not complete this request. Refresh and try again.');

    const gate = server.hold('mcp/grants');
    await user.type(screen.getByLabelText('Client name'), 'Second');
    await user.click(button('Create one-hour access'));
    await gate.reached;
    expect(screen.queryByRole('alert')).toBeNull();
    for (const name of ['Create one-hour access', 'Refresh MCP access', 'Revoke access for Writer', 'Review']) {
      expect((button(name) as HTMLButtonElement).disabled).toBe(true);
    }
    await user.click(button('Review'));
    await act(async () => gate.release());
    await screen.findByText('mcp-token-1');
    expect(server.callsTo('mcp/grants')).toHaveLength(1);
    expect(server.callsTo('mcp/proposals/p1')).toHaveLength(0);
  });

  it('keeps the new token on screen when the overview cannot be reloaded after creating it', async () => {
    const { user } = await openLoadedPanel();
    const gate = server.hold('mcp/grants');
    await createGrant(user, 'Lab');
    await gate.reached;
    server.failNext('mcp', apiFailure(503, 'unavailable'));
    await act(async () => gate.release());

    expect((await screen.findByRole('alert')).textContent).toBe('Mivora could not complete this request. Refresh and try again.');
    expect(screen.getByText('mcp-token-1')).toBeTruthy();
  });
});

describe('McpPanel proposals', () => {
  beforeEach(() => {
    server.proposals = [
      {
        id: 'prop 1',
        label: 'Summaries',
        project_id: 'proj-a',
        state: 'pending',
        checksum: 'sum-1',
        actions: [{ type: 'add_note', object_id: 'n1', board: 'Reading', title: 'Summary', body: 'Short.' }],
      },
    ];
  });

  async function openProposal() {
    const opened = await openLoadedPanel();
    await opened.user.click(button('Review'));
    await screen.findByRole('dialog', { name: 'Review proposal' });
    return opened;
  }

  it('opens a proposal for review and approves the version it showed', async () => {
    const { user } = await openProposal();
    expect(screen.getByRole('heading', { name: 'Review proposal' })).toBeTruthy();
    expect(screen.getByText('Summaries · Rivers')).toBeTruthy();
    expect(screen.getByText('New note · Reading')).toBeTruthy();

    await user.click(button('Approve proposal'));
    expect((await screen.findByRole('status')).textContent).toBe('Approved. The client can apply this version.');
    expect(server.callsTo('mcp/proposals/prop%201/review').map((call) => call.body)).toEqual([{ checksum: 'sum-1', approve: true }]);
    expect(screen.queryByRole('button', { name: 'Approve proposal' })).toBeNull();
    expect(server.callsTo('mcp/proposals/prop%201')).toHaveLength(2);

    await user.click(button('Back to MCP access'));
    expect(screen.getByRole('dialog', { name: 'Project access' })).toBeTruthy();
    expect(screen.getByText('Rivers · 1 change · approved')).toBeTruthy();
  });

  it('declines with approve false', async () => {
    const { user } = await openProposal();
    await user.click(button('Decline proposal'));
    expect((await screen.findByRole('status')).textContent).toBe('Declined.');
    expect(server.callsTo('mcp/proposals/prop%201/review').map((call) => call.body)).toEqual([{ checksum: 'sum-1', approve: false }]);
  });

  it('refuses to approve a proposal that changed on the server, and going back clears the alert', async () => {
    const { user } = await openProposal();
    const proposal = server.proposals[0];
    if (proposal === undefined) throw new Error('fixture');
    proposal.checksum = 'sum-2';

    await user.click(button('Approve proposal'));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'The workspace or permission changed. Ask the client to submit a fresh proposal.',
    );
    expect(proposal.state).toBe('pending');
    expect((button('Approve proposal') as HTMLButtonElement).disabled).toBe(false);

    await user.click(button('Back to MCP access'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('closes from its close button', async () => {
    const { user, onClose } = await openLoadedPanel();
    await user.click(button('Close MCP access'));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  });
});
