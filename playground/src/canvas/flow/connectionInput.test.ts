// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { EdgeSide, Id } from '../../model/document';
import { buildPlacement } from '../../model/testing';
import {
  PORT_CLICK_QUIET_MS,
  connectByLibrary,
  dropConnection,
  pressPort,
  unmadeConnection,
  type ConnectionEnd,
  type ConnectionInput,
} from './connectionInput';

/** The window's connection calls, recorded; a pending connection from `linkFrom` when given. */
function recordingInput(state: { hand?: boolean; linkFrom?: Id; linkSide?: EdgeSide } = {}) {
  const calls: unknown[][] = [];
  const input: ConnectionInput = {
    hand: state.hand ?? false,
    linkFrom: state.linkFrom,
    linkSide: state.linkSide,
    beginLink: (...args) => calls.push(['beginLink', ...args]),
    connectPlacements: (...args) => calls.push(['connectPlacements', ...args]),
    newLinkedNote: (...args) => calls.push(['newLinkedNote', ...args]),
  };
  return { input, calls };
}

describe('a press on a port', () => {
  it.each([
    { name: 'starts a pending connection', state: {}, since: 1000, calls: [['beginLink', 'p-b', 'top']] },
    {
      name: 'ends a pending connection at that port',
      state: { linkFrom: 'p-a', linkSide: 'right' as const },
      since: 1000,
      calls: [['connectPlacements', 'p-a', 'p-b', 'right', 'top']],
    },
    { name: 'is the closing click of a connection drag just ended', state: {}, since: PORT_CLICK_QUIET_MS - 1, calls: [] },
    { name: 'counts again once the quiet time is over', state: {}, since: PORT_CLICK_QUIET_MS, calls: [['beginLink', 'p-b', 'top']] },
  ])('$name', ({ state, since, calls }) => {
    const rig = recordingInput(state);
    pressPort(rig.input, 'p-b', 'top', since);
    expect(rig.calls).toEqual(calls);
  });
});

describe('a connection the library made between two ports', () => {
  it.each([
    { name: 'joins the cards at those sides', hand: false, handles: ['left', 'bottom'], calls: [['connectPlacements', 'p-a', 'p-b', 'left', 'bottom']] },
    { name: 'leaves handles that are no side to the window', hand: false, handles: [null, 'middle'], calls: [['connectPlacements', 'p-a', 'p-b', undefined, undefined]] },
    { name: 'is ignored while navigating', hand: true, handles: ['left', 'bottom'], calls: [] },
  ])('$name', ({ hand, handles, calls }) => {
    const rig = recordingInput({ hand });
    connectByLibrary(rig.input, { source: 'p-a', target: 'p-b', sourceHandle: handles[0], targetHandle: handles[1] });
    expect(rig.calls).toEqual(calls);
  });
});

describe('a connection drag that met no port', () => {
  const ended = (overrides: Partial<ConnectionEnd>): ConnectionEnd => ({
    isValid: false,
    fromNode: { id: 'p-a' },
    fromHandle: { id: 'bottom' },
    ...overrides,
  });

  it.each([
    { name: 'leaves by the side it was dragged from', end: ended({}), hand: false, origin: { id: 'p-a', side: 'bottom' } },
    { name: 'leaves by the right side from a handle of no side', end: ended({ fromHandle: null }), hand: false, origin: { id: 'p-a', side: 'right' } },
    { name: 'is none when the library made the connection', end: ended({ isValid: true }), hand: false, origin: undefined },
    { name: 'is none without a card it began from', end: ended({ fromNode: null }), hand: false, origin: undefined },
    { name: 'is none while navigating', end: ended({}), hand: true, origin: undefined },
  ])('$name', ({ end, hand, origin }) => {
    expect(unmadeConnection(recordingInput({ hand }).input, end)).toEqual(origin);
  });

  // Card b spans x 400..600, y 0..150; the drop point is nearest its left side.
  const visible = [buildPlacement('p-a', 'a', { x: 0, y: 0, w: 200, h: 150 }), buildPlacement('p-b', 'b', { x: 400, y: 0, w: 200, h: 150 })];
  const point = { x: 410, y: 70 };

  it.each([
    { name: 'on blank canvas makes a linked note there', under: undefined, calls: [['newLinkedNote', 'p-a', point, 'bottom']] },
    { name: 'on another card joins it at the side nearest the drop', under: 'p-b', calls: [['connectPlacements', 'p-a', 'p-b', 'bottom', 'left']] },
    { name: 'on the card it began from does nothing', under: 'p-a', calls: [] },
    { name: 'on a card not drawn (a folded stack member) does nothing', under: 'p-hidden', calls: [] },
  ])('dropped $name', ({ under, calls }) => {
    const rig = recordingInput();
    dropConnection(rig.input, { id: 'p-a', side: 'bottom' }, point, under, visible);
    expect(rig.calls).toEqual(calls);
  });
});
