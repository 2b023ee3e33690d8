// The canvas lab's "Board options": what it offers with and without the lab
// parameter, and what its controls do to the benchmark page.

import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextFrame } from '../../canvas/testing/canvasHarness';
import { installCanvasStubs } from '../../canvas/testing/jsdomStubs';
import { demoDocument } from '../../store/demoBoard';
import { installDialogSupport, installLayout } from '../controls/testSupport';
import { readPageOptions } from '../runMode';
import { studioView } from '../studioView';
import { CanvasLabDialog, type CanvasLabDialogProps } from './CanvasLabDialog';
import { viewOfTransform } from './labReplay';

const COMBOBOX_BOX = { left: 40, top: 100, width: 200, height: 35 };
const MUTED_LINE =
  "Benchmark · persistence disabled. Browser storage can be cleared or evicted. The previous experiment's data remains under its original storage key.";
const REPLAY_LABELS = ['cmd', 'ctrl', 'pinch', 'reverse', 'pan', 'interrupt'].map((kind) => `Replay ${kind} wheel`);

let removeLayout = () => {};
const VIEW_LOAD_LIMIT_MS = 60_000;

beforeAll(installCanvasStubs);
beforeEach(() => {
  installDialogSupport();
  removeLayout = installLayout((element) => (element.getAttribute('role') === 'combobox' ? COMBOBOX_BOX : null));
});
afterEach(() => {
  cleanup();
  removeLayout();
  window.localStorage.clear();
});

function renderDialog(overrides: Partial<CanvasLabDialogProps> = {}) {
  const props: CanvasLabDialogProps = {
    lab: true,
    engine: 'flow',
    datasetSize: 16,
    saveStatus: 'Benchmark · persistence disabled',
    onEngine: vi.fn(),
    onDataset: vi.fn(),
    onReplay: vi.fn(),
    onExportJson: vi.fn(),
    onResetStudy: vi.fn(),
    onInteractionGuide: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  render(<CanvasLabDialog {...props} />);
  return { props, dialog: screen.getByRole('dialog', { name: 'Board options' }) };
}

function buttonNames(dialog: HTMLElement): string[] {
  return within(dialog).getAllByRole('button').map((button) => button.getAttribute('aria-label') ?? button.textContent ?? '');
}

describe('the Board options dialog', () => {
  it('without the lab parameter offers only the study actions and the save line', () => {
    const { dialog } = renderDialog({ lab: false });
    expect(within(dialog).getByRole('heading', { name: 'Your workspace' })).toBeTruthy();
    expect(within(dialog).queryByRole('group', { name: 'Canvas engine' })).toBeNull();
    expect(within(dialog).queryByRole('combobox', { name: 'Dataset size' })).toBeNull();
    expect(within(dialog).queryByText('Synthetic wheel checks')).toBeNull();
    expect(buttonNames(dialog)).toEqual(expect.arrayContaining(['Export JSON', 'Reset study', 'Interaction guide']));
    expect(buttonNames(dialog).some((name) => name.startsWith('Replay'))).toBe(false);
    expect(within(dialog).getByText(MUTED_LINE)).toBeTruthy();
  });

  it.each([
    ['flow', [false, true], true],
    ['dom', [true, false], false],
  ] as const)('with the lab parameter and the %s engine: pressed engine %j, wheel checks %s', (engine, pressed, checks) => {
    const { dialog } = renderDialog({ engine });
    const group = within(dialog).getByRole('group', { name: 'Canvas engine' });
    const engines = within(group).getAllByRole('button');
    expect(engines.map((button) => button.textContent)).toEqual(['DOM / SVG', 'React Flow']);
    expect(engines.map((button) => button.getAttribute('aria-pressed'))).toEqual(pressed.map(String));
    expect(within(dialog).getByText('Scene')).toBeTruthy();
    expect(within(dialog).getByRole('combobox', { name: 'Dataset size' })).toBeTruthy();
    if (checks) {
      expect(within(dialog).getByText('Deterministic camera replay; this does not certify physical trackpad feel.')).toBeTruthy();
      expect(buttonNames(dialog).filter((name) => name.startsWith('Replay'))).toEqual(REPLAY_LABELS);
    } else {
      expect(within(dialog).queryByText('Synthetic wheel checks')).toBeNull();
    }
  });

  it('hands each control its value: engine, dataset size and replay kind', async () => {
    const user = userEvent.setup();
    const { dialog, props } = renderDialog();
    await user.click(within(dialog).getByRole('button', { name: 'DOM / SVG' }));
    expect(props.onEngine).toHaveBeenCalledWith('dom');
    const sizes = within(dialog).getByRole('combobox', { name: 'Dataset size' });
    await user.click(sizes);
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Research · 16 placements', '100 placements', '1,000 placements', '5,000 placements',
    ]);
    await user.click(screen.getByRole('option', { name: '1,000 placements' }));
    expect(props.onDataset).toHaveBeenCalledWith(1000);
    await user.click(within(dialog).getByRole('button', { name: 'Replay interrupt wheel' }));
    expect(props.onReplay).toHaveBeenCalledWith('interrupt');
  });
});

describe('the canvas lab in the benchmark page', () => {
  async function openBenchmark(query: string) {
    await act(async () => {
      render(
        <>
          {studioView({
            mode: 'benchmark',
            options: readPageOptions(query),
            demoBoard: demoDocument(),
            openWorkspace: () => Promise.reject(new Error('not in desktop mode')),
          })}
        </>,
      );
    });
    await nextFrame();
  }

  async function openLab(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole('button', { name: 'More board options' }));
    await user.click(screen.getByRole('menuitem', { name: 'Canvas lab…' }));
    // The window loads the dialog on first use; the limit only bounds a hung load.
    return screen.findByRole('dialog', { name: 'Board options' }, { timeout: VIEW_LOAD_LIMIT_MS });
  }

  const lab = () => {
    if (window.mivoraLab === undefined) throw new Error('no mivoraLab in the benchmark');
    return window.mivoraLab;
  };

  it('loads the dataset chosen, switches the engine, and resets the study to 16 at the default camera', async () => {
    const user = userEvent.setup();
    await openBenchmark('?bench&lab');
    let dialog = await openLab(user);
    await user.click(within(dialog).getByRole('combobox', { name: 'Dataset size' }));
    await user.click(screen.getByRole('option', { name: '100 placements' }));
    expect(lab().getState().doc.placements).toHaveLength(100);
    expect(lab().getState().viewport).toEqual({ x: 30, y: 30, zoom: 0.65 });
    expect(within(dialog).getByRole('combobox', { name: 'Dataset size' }).textContent).toContain('100 placements');

    await user.click(within(dialog).getByRole('button', { name: 'DOM / SVG' }));
    expect(lab().getState().engine).toBe('dom');
    expect(within(dialog).queryByText('Synthetic wheel checks')).toBeNull();

    await user.click(within(dialog).getByRole('button', { name: 'Reset study' }));
    expect(screen.queryByRole('dialog', { name: 'Board options' })).toBeNull();
    expect(lab().getState().doc.placements).toHaveLength(16);
    expect(lab().getState().viewport).toEqual({ x: 35, y: 55, zoom: 0.78 });

    dialog = await openLab(user);
    await user.click(within(dialog).getByRole('button', { name: 'Interaction guide' }));
    expect(screen.queryByRole('dialog', { name: 'Board options' })).toBeNull();
    expect(await screen.findByRole('dialog', { name: 'Board controls' }, { timeout: VIEW_LOAD_LIMIT_MS })).toBeTruthy();
  });

  it('a replay closes the dialog, says it is running, and ends with its one-line report', async () => {
    const user = userEvent.setup();
    await openBenchmark('?bench&lab');
    const report = document.querySelector('output.zoom-replay-report');
    expect(report?.getAttribute('role')).toBe('status');
    // jsdom lays nothing out: the canvas is what lies under the anchor.
    document.elementFromPoint = () => document.querySelector('.board-canvas');
    const dialog = await openLab(user);
    await user.click(within(dialog).getByRole('button', { name: 'Replay pan wheel' }));
    expect(screen.queryByRole('dialog', { name: 'Board options' })).toBeNull();
    expect(report?.textContent).toBe('Running synthetic wheel replay…');
    await vi.waitFor(() => expect(report?.textContent).toMatch(/^(PASS|FAIL) · pan wheel replay \(synthetic\) · /), {
      timeout: 60_000,
    });
  });

  it('without the lab parameter shows no replay report and no lab controls', async () => {
    const user = userEvent.setup();
    await openBenchmark('?bench');
    expect(document.querySelector('output.zoom-replay-report')).toBeNull();
    const dialog = await openLab(user);
    expect(within(dialog).queryByRole('group', { name: 'Canvas engine' })).toBeNull();
  });
});

describe('reading the view from an engine transform', () => {
  it.each([
    ['translate(35px, 55px) scale(0.78)', { x: 35, y: 55, zoom: 0.78 }],
    ['translate(-12.5px,-3e-7px) scale(2.5)', { x: -12.5, y: -3e-7, zoom: 2.5 }],
    ['translate(1px, 2px)', undefined],
    ['translate(1px, 2px) scale(0)', undefined],
    ['', undefined],
  ])('%j', (transform, view) => {
    expect(viewOfTransform(transform)).toEqual(view);
  });
});
