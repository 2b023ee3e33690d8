// The server's assistant-access answers, read into typed records. An answer
// comes from the network, so each reader checks what it relies on and gives
// null for a record it cannot use; optional display text falls back to "".

export interface McpProject {
  readonly id: string;
  readonly title: string;
}

export interface McpGrant {
  readonly id: string;
  readonly label: string;
  readonly project_id: string;
  readonly active: boolean;
  readonly allow_proposals: boolean;
}

export interface McpProposalSummary {
  readonly id: string;
  readonly label: string;
  readonly project_id: string;
  readonly action_count: number;
  readonly state: string;
}

export interface McpOverview {
  readonly endpoint: string;
  readonly projects: readonly McpProject[];
  readonly grants: readonly McpGrant[];
  readonly proposals: readonly McpProposalSummary[];
}

export interface NewGrant {
  readonly id: string;
  readonly token: string;
  readonly expires_unix: number;
}

export interface AddNoteAction {
  readonly type: 'add_note';
  readonly object_id: string;
  readonly board: string;
  readonly title: string;
  readonly source: string;
  readonly body: string;
}

export interface EditNoteAction {
  readonly type: 'edit_note';
  readonly object_id: string;
  readonly previous_title: string;
  readonly previous_body: string;
  readonly title: string;
  readonly body: string;
}

export interface AddRelationshipAction {
  readonly type: 'add_relationship';
  readonly relationship_id: string;
  readonly from_title: string;
  readonly to_title: string;
  readonly label: string;
  readonly relationship_type: string;
}

/** A kind of change this client does not know; still shown, never silently approved. */
export interface OtherAction {
  readonly type: 'other';
  readonly name: string;
  readonly object_id: string;
}

export type ProposalAction = AddNoteAction | EditNoteAction | AddRelationshipAction | OtherAction;

export interface McpProposal {
  readonly id: string;
  readonly label: string;
  readonly project_id: string;
  readonly state: string;
  readonly checksum: string;
  readonly actions: readonly ProposalAction[];
}

export interface ConsentDetails {
  readonly name: string;
  readonly callback: string;
  readonly local: boolean;
  readonly projects: readonly McpProject[];
  readonly allow_proposals: boolean;
}

type Fields = Readonly<Record<string, unknown>>;

function fieldsOf(value: unknown): Fields | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

function text(fields: Fields, name: string): string {
  const value = fields[name];
  return typeof value === 'string' ? value : '';
}

function flag(fields: Fields, name: string): boolean {
  return fields[name] === true;
}

function identity(fields: Fields, name = 'id'): string | null {
  const value = fields[name];
  return typeof value === 'string' && value !== '' ? value : null;
}

function listOf<T>(value: unknown, read: (fields: Fields) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item) => {
    const fields = fieldsOf(item);
    const record = fields === null ? null : read(fields);
    return record === null ? [] : [record];
  });
}

function readProject(fields: Fields): McpProject | null {
  const id = identity(fields);
  return id === null ? null : { id, title: text(fields, 'title') };
}

function readGrant(fields: Fields): McpGrant | null {
  const id = identity(fields);
  if (id === null) return null;
  return {
    id,
    label: text(fields, 'label'),
    project_id: text(fields, 'project_id'),
    active: flag(fields, 'active'),
    allow_proposals: flag(fields, 'allow_proposals'),
  };
}

function readProposalSummary(fields: Fields): McpProposalSummary | null {
  const id = identity(fields);
  if (id === null) return null;
  const count = fields.action_count;
  return {
    id,
    label: text(fields, 'label'),
    project_id: text(fields, 'project_id'),
    action_count: typeof count === 'number' && Number.isInteger(count) && count >= 0 ? count : 0,
    state: text(fields, 'state'),
  };
}

export function readOverview(answer: unknown): McpOverview | null {
  const fields = fieldsOf(answer);
  if (fields === null) return null;
  return {
    endpoint: text(fields, 'endpoint'),
    projects: listOf(fields.projects, readProject),
    grants: listOf(fields.grants, readGrant),
    proposals: listOf(fields.proposals, readProposalSummary),
  };
}

/** A grant without its token is of no use: the token is shown only in this answer. */
export function readNewGrant(answer: unknown): NewGrant | null {
  const fields = fieldsOf(answer);
  if (fields === null) return null;
  const id = identity(fields);
  const token = identity(fields, 'token');
  const expires = fields.expires_unix;
  if (id === null || token === null || typeof expires !== 'number' || !Number.isFinite(expires)) return null;
  return { id, token, expires_unix: expires };
}

function readAction(fields: Fields): ProposalAction {
  const type = text(fields, 'type');
  switch (type) {
    case 'add_note':
      return {
        type,
        object_id: text(fields, 'object_id'),
        board: text(fields, 'board'),
        title: text(fields, 'title'),
        source: text(fields, 'source'),
        body: text(fields, 'body'),
      };
    case 'edit_note':
      return {
        type,
        object_id: text(fields, 'object_id'),
        previous_title: text(fields, 'previous_title'),
        previous_body: text(fields, 'previous_body'),
        title: text(fields, 'title'),
        body: text(fields, 'body'),
      };
    case 'add_relationship':
      return {
        type,
        relationship_id: text(fields, 'relationship_id'),
        from_title: text(fields, 'from_title'),
        to_title: text(fields, 'to_title'),
        label: text(fields, 'label'),
        relationship_type: text(fields, 'relationship_type'),
      };
    default:
      return { type: 'other', name: type, object_id: text(fields, 'object_id') };
  }
}

/** The checksum is what a review sends back, so a proposal without one cannot be reviewed. */
export function readProposal(answer: unknown): McpProposal | null {
  const fields = fieldsOf(answer);
  if (fields === null) return null;
  const id = identity(fields);
  const checksum = fields.checksum;
  if (id === null || typeof checksum !== 'string' || !Array.isArray(fields.actions)) return null;
  return {
    id,
    label: text(fields, 'label'),
    project_id: text(fields, 'project_id'),
    state: text(fields, 'state'),
    checksum,
    actions: listOf(fields.actions, readAction),
  };
}

export function readConsentDetails(answer: unknown): ConsentDetails | null {
  const fields = fieldsOf(answer);
  if (fields === null) return null;
  const callback = identity(fields, 'callback');
  if (callback === null) return null;
  return {
    name: text(fields, 'name'),
    callback,
    local: flag(fields, 'local'),
    projects: listOf(fields.projects, readProject),
    allow_proposals: flag(fields, 'allow_proposals'),
  };
}

/** The address the browser is sent to after a decision: only a web page, never a script. */
export function readRedirect(answer: unknown, base: string): string | null {
  const fields = fieldsOf(answer);
  const redirect = fields === null ? '' : text(fields, 'redirect');
  if (redirect === '') return null;
  try {
    const address = new URL(redirect, base);
    return address.protocol === 'https:' || address.protocol === 'http:' ? address.href : null;
  } catch {
    return null;
  }
}

/** The key that tells one action from the next in a proposal's list. */
export function actionKey(action: ProposalAction): string {
  return action.type === 'add_relationship' ? action.relationship_id : action.object_id;
}

/** The connection request as the client wrote it: a JSON object, sent on unchanged. */
export function parseConsentRequest(raw: string): Readonly<Record<string, unknown>> | null {
  try {
    return fieldsOf(JSON.parse(raw));
  } catch {
    return null;
  }
}
