// One project of the library as an assistant client sees it, the actions it
// may propose there (completed with what the reviewer needs to see), and the
// entity changes that apply an approved proposal. An action is checked
// against the library when it is proposed and again when it is applied, so a
// library that moved on in between makes the proposal stale.

import { randomUUID } from 'node:crypto';

const kTitleMaxChars = 200;
const kBodyMaxChars = 100_000;
const kLabelMaxChars = 200;
const kMaxActions = 50;
const kRelationshipTypes = new Set(['related_to', 'supports', 'contradicts', 'illustrates', 'derived_from', 'custom']);
const kNoteSize = { w: 240, h: 160 };
const kNoteGap = 40;

function refusal(code) {
  return { ok: false, status: 400, code };
}

function boardKey(boardId) {
  return `board/${boardId}`;
}

/** The project's boards: its root board and every board its cards open, once each. */
export function projectBoards(entities, projectId) {
  const project = entities.get(`project/${projectId}`);
  if (typeof project?.rootBoardId !== 'string' || !entities.has(boardKey(project.rootBoardId))) return [];
  const boards = [project.rootBoardId];
  for (let index = 0; index < boards.length; index += 1) {
    for (const { item } of placementsOf(entities, boards[index])) {
      const target = entities.get(`object/${item.objectId}`)?.targetBoardId;
      if (typeof target === 'string' && entities.has(boardKey(target)) && !boards.includes(target)) boards.push(target);
    }
  }
  return boards;
}

/** The board's placement entries { key, order, item } with a material id. */
function placementsOf(entities, boardId) {
  const prefix = `placements/${boardId}/`;
  const found = [];
  for (const [key, value] of entities) {
    if (key.startsWith(prefix) && typeof value?.item?.objectId === 'string') found.push({ key, order: value.order, item: value.item });
  }
  return found;
}

function isTrashed(entities, objectId) {
  return entities.has(`trash/${objectId}`);
}

/** The materials on the project's boards, outside Trash: id → board id. */
function projectMaterials(entities, boards) {
  const materials = new Map();
  for (const boardId of boards) {
    for (const { item } of placementsOf(entities, boardId)) {
      if (entities.has(`object/${item.objectId}`) && !isTrashed(entities, item.objectId) && !materials.has(item.objectId)) {
        materials.set(item.objectId, boardId);
      }
    }
  }
  return materials;
}

/** What a client reads of its project. */
export function projectReading(entities, projectId) {
  const boards = projectBoards(entities, projectId);
  const materials = projectMaterials(entities, boards);
  return {
    project: { id: projectId, title: entities.get(`project/${projectId}`)?.title ?? '' },
    boards: boards.map((boardId) => ({ id: boardId, title: entities.get(boardKey(boardId))?.boardTitle ?? '' })),
    materials: [...materials].map(([id, boardId]) => {
      const { kind, title, body } = entities.get(`object/${id}`);
      return { id, board: boardId, kind, title, body: typeof body === 'string' ? body : '' };
    }),
  };
}

function isText(value, maxChars) {
  return typeof value === 'string' && value.length <= maxChars;
}

function completeAddNote(action, scope, entities) {
  const { board, title, body, source } = action;
  if (!scope.boards.includes(board)) return refusal('board_outside_project');
  if (!isText(title, kTitleMaxChars) || title.trim() === '' || !isText(body, kBodyMaxChars)) return refusal('bad_note');
  // The reviewer reads titles; the ids say where the change goes.
  const boardTitle = entities.get(boardKey(board))?.boardTitle;
  const completed = { type: 'add_note', object_id: randomUUID(), board: boardTitle || 'Untitled board', board_id: board, title, body };
  if (source !== undefined) {
    if (!scope.materials.has(source)) return refusal('material_outside_project');
    completed.source = entities.get(`object/${source}`).title || 'Untitled';
    completed.source_id = source;
  }
  return { ok: true, action: completed };
}

function completeEditNote(action, scope, entities) {
  const { object_id: objectId, title, body } = action;
  const note = entities.get(`object/${objectId}`);
  if (!scope.materials.has(objectId) || note?.kind !== 'note') return refusal('note_outside_project');
  if (!isText(title, kTitleMaxChars) || title.trim() === '' || !isText(body, kBodyMaxChars)) return refusal('bad_note');
  return { ok: true, action: { type: 'edit_note', object_id: objectId, previous_title: note.title, previous_body: note.body, title, body } };
}

function completeAddRelationship(action, scope, entities) {
  const { from, to, relationship_type: type, label } = action;
  if (!scope.materials.has(from) || !scope.materials.has(to) || from === to) return refusal('material_outside_project');
  if (!kRelationshipTypes.has(type)) return refusal('bad_relationship_type');
  const labelled = isText(label, kLabelMaxChars) && label.trim() !== '';
  if (label !== undefined && !labelled) return refusal('bad_label');
  if (type === 'custom' && !labelled) return refusal('bad_label');
  const completed = {
    type: 'add_relationship',
    relationship_id: randomUUID(),
    from,
    to,
    from_title: entities.get(`object/${from}`).title,
    to_title: entities.get(`object/${to}`).title,
    relationship_type: type,
  };
  if (labelled) completed.label = label.trim();
  return { ok: true, action: completed };
}

const kCompleters = { add_note: completeAddNote, edit_note: completeEditNote, add_relationship: completeAddRelationship };

/** The client's actions completed for review, or a refusal naming the first one this project cannot take. */
export function completeActions(entities, projectId, actions) {
  if (!Array.isArray(actions) || actions.length === 0 || actions.length > kMaxActions) return refusal('bad_actions');
  const boards = projectBoards(entities, projectId);
  const scope = { boards, materials: projectMaterials(entities, boards) };
  const completed = [];
  for (const action of actions) {
    if (typeof action?.type !== 'string' || !Object.hasOwn(kCompleters, action.type)) return refusal('unknown_action');
    const complete = kCompleters[action.type];
    const done = complete(action, scope, entities);
    if (!done.ok) return done;
    completed.push(done.action);
  }
  return { ok: true, actions: completed };
}

/** The placement of a new note to the right of the board's cards, on top of them. */
function newPlacement(entities, boardId, objectId) {
  const placements = placementsOf(entities, boardId);
  const right = placements.reduce((edge, { item }) => Math.max(edge, Number(item.x) + Number(item.w) || 0), 0);
  const order = placements.reduce((highest, entry) => Math.max(highest, Number(entry.order) || 0), -1) + 1;
  const id = randomUUID();
  return { key: `placements/${boardId}/${id}`, value: { order, item: { id, objectId, x: right + kNoteGap, y: 0, ...kNoteSize, rotation: 0 } } };
}

function addNoteChanges(action, entities) {
  const note = { id: action.object_id, kind: 'note', title: action.title, body: action.body, role: 'Note', tone: 'cream' };
  if (action.source_id !== undefined) note.sourceId = action.source_id;
  const placement = newPlacement(entities, action.board_id, action.object_id);
  return [
    { key: `object/${note.id}`, before: null, after: note },
    { key: placement.key, before: null, after: placement.value },
  ];
}

function editNoteChanges(action, entities) {
  const key = `object/${action.object_id}`;
  const before = entities.get(key);
  return [{ key, before, after: { ...before, title: action.title, body: action.body } }];
}

function addRelationshipChanges(action) {
  const relationship = { id: action.relationship_id, from: action.from, to: action.to, type: action.relationship_type };
  if (action.label !== undefined) relationship.label = action.label;
  return [{ key: `relationship/${relationship.id}`, before: null, after: relationship }];
}

/** Whether the library still holds what the reviewed action was made against. */
function stillApplies(action, entities, scope) {
  if (action.type === 'add_note') {
    return scope.boards.includes(action.board_id) && !entities.has(`object/${action.object_id}`)
      && (action.source_id === undefined || scope.materials.has(action.source_id));
  }
  if (action.type === 'edit_note') {
    const note = entities.get(`object/${action.object_id}`);
    return scope.materials.has(action.object_id) && note?.title === action.previous_title && note?.body === action.previous_body;
  }
  return scope.materials.has(action.from) && scope.materials.has(action.to) && !entities.has(`relationship/${action.relationship_id}`);
}

const kChangeMakers = { add_note: addNoteChanges, edit_note: editNoteChanges, add_relationship: addRelationshipChanges };

/** The entity changes of the reviewed actions, or { stale: true } when the library moved on under them. */
export function proposalChanges(entities, projectId, actions) {
  const boards = projectBoards(entities, projectId);
  const scope = { boards, materials: projectMaterials(entities, boards) };
  if (!actions.every((action) => stillApplies(action, entities, scope))) return { stale: true };
  return { changes: actions.flatMap((action) => kChangeMakers[action.type](action, entities)) };
}
