// What the assistant-access screens say, and the small rules that turn the
// server's records into those lines. Plain TypeScript, so the wording is
// checked without rendering.

export const MCP_TEXTS = {
  panelHeading: 'Project access',
  reviewHeading: 'Review proposal',
  headerLabel: 'MCP',
  back: 'Back to MCP access',
  close: 'Close MCP access',
  loading: 'Loading project access…',
  refresh: 'Refresh MCP access',
  project: 'Project',
  clientName: 'Client name',
  clientNamePlaceholder: 'Research assistant',
  allowProposals: 'Allow proposed changes for review',
  createGrant: 'Create one-hour access',
  noProjects: 'Create a board before connecting a client.',
  copyToken: 'Copy token',
  copied: 'Copied',
  connectedClients: 'Connected clients',
  revoke: 'Revoke',
  proposals: 'Proposals',
  review: 'Review',
  decline: 'Decline proposal',
  approve: 'Approve proposal',
  newNote: 'New note · ',
  linkedMaterial: 'Linked material: ',
  editNote: 'Edit note',
  currentText: 'Current text',
  proposedText: 'Proposed text',
  newRelationship: 'New relationship',
  arrow: ' → ',
  separator: ' · ',
} as const;

export const CONSENT_TEXTS = {
  wordmark: 'Mivora',
  heading: 'Connect to Mivora',
  checking: 'Checking the connection request…',
  unavailable: 'This connection request is unavailable. Start again from your client.',
  backToMivora: 'Back to Mivora',
  asking: ' is asking to read one project in ',
  forOneHour: ' for one hour.',
  returnTo: 'Mivora will return you to ',
  localWarning: 'That address is on this device. Continue only if you opened this request from the client yourself.',
  project: 'Project',
  choose: 'Choose a project…',
  allowProposals: 'Allow proposed changes for review',
  decline: 'Decline',
  allow: 'Allow access',
  createProject: 'Open Mivora to create a project',
} as const;

export const MCP_ERROR_TEXTS = {
  stale: 'The workspace or permission changed. Ask the client to submit a fresh proposal.',
  signedOut: 'Sign in again to manage MCP access.',
  other: 'Mivora could not complete this request. Refresh and try again.',
} as const;

const PROPOSAL_STATUS_LINES: Readonly<Record<string, string>> = {
  approved: 'Approved. The client can apply this version.',
  stale: 'The workspace or permission changed. This proposal needs a new review.',
  applied: 'Applied to the workspace.',
};
const DECLINED_LINE = 'Declined.';

export const PENDING_STATE = 'pending';

export function proposalStatusLine(state: string): string {
  return PROPOSAL_STATUS_LINES[state] ?? DECLINED_LINE;
}

export function grantAccessText(grant: { readonly active: boolean; readonly allow_proposals: boolean }): string {
  if (!grant.active) return 'Inactive';
  return grant.allow_proposals ? 'Read and propose' : 'Read only';
}

export function changeCountText(count: number): string {
  return `${count} ${count === 1 ? 'change' : 'changes'}`;
}

export function revokeLabel(grantLabel: string): string {
  return `Revoke access for ${grantLabel}`;
}

/** A relationship without a label of its own reads as its type, words apart. */
export function relationshipText(label: string, relationshipType: string): string {
  return label !== '' ? label : relationshipType.replaceAll('_', ' ');
}

export function tokenExpiryText(expiresUnix: number): string {
  const time = new Date(expiresUnix * 1000).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
  return `Copy this token into your MCP client. It expires at ${time}.`;
}

/** A project's title where the overview knows it, else its id. */
export function projectTitle(projects: readonly { readonly id: string; readonly title: string }[], projectId: string): string {
  const title = projects.find((project) => project.id === projectId)?.title ?? '';
  return title !== '' ? title : projectId;
}
