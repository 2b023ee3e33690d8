// The window's readers, editors and dialogs, each loaded the first time it
// opens: none of them is on the screen the window opens on, and together
// they hold most of the page's script (the rich-text editor, the players,
// the template catalogue), which the first screen would otherwise wait for.

import { lazyView } from '../lazyView';

export const WritingRoom = lazyView(() => import('../../store/WritingRoom').then((module) => module.WritingRoom));
export const SavedVersionsDialog = lazyView(() =>
  import('../../store/SavedVersionsDialog').then((module) => module.SavedVersionsDialog),
);
export const SettingsDialog = lazyView(() => import('../settings/SettingsDialog').then((module) => module.SettingsDialog));
export const CanvasLabDialog = lazyView(() => import('../lab/CanvasLabDialog').then((module) => module.CanvasLabDialog));

export const NewBoardDialog = lazyView(() => import('./NewBoardDialog').then((module) => module.NewBoardDialog));
export const TemplatesDialog = lazyView(() => import('./TemplatesDialog').then((module) => module.TemplatesDialog));
export const OrganizeCardsDialog = lazyView(() => import('./OrganizeCardsDialog').then((module) => module.OrganizeCardsDialog));
export const ArrangeDialog = lazyView(() => import('./ArrangeDialog').then((module) => module.ArrangeDialog));
export const PlaceFromInboxDialog = lazyView(() =>
  import('./PlaceFromInboxDialog').then((module) => module.PlaceFromInboxDialog),
);
export const InteractionGuide = lazyView(() => import('./InteractionGuide').then((module) => module.InteractionGuide));
export const RelationshipForm = lazyView(() => import('./materials/RelationshipForm').then((module) => module.RelationshipForm));

export const MaterialReader = lazyView(() => import('./materials/MaterialDialogs').then((module) => module.MaterialReader));
export const MaterialOptions = lazyView(() => import('./materials/MaterialDialogs').then((module) => module.MaterialOptions));
export const LinkedMaterials = lazyView(() => import('./materials/MaterialDialogs').then((module) => module.LinkedMaterials));
export const FilmOutlineDialog = lazyView(() => import('./materials/MaterialDialogs').then((module) => module.FilmOutlineDialog));
export const TrashConfirmation = lazyView(() => import('./materials/MaterialDialogs').then((module) => module.TrashConfirmation));
export const TrashList = lazyView(() => import('./materials/MaterialDialogs').then((module) => module.TrashList));

export const SourceReader = lazyView(() => import('./materials/MediaViews').then((module) => module.SourceReader));
export const MediaPlayer = lazyView(() => import('./materials/MediaViews').then((module) => module.MediaPlayer));
export const VoiceNoteView = lazyView(() => import('./materials/VoiceNoteView').then((module) => module.VoiceNoteView));

// The board canvas and both its engines: a workspace opens on the boards
// overview, so the first screen draws without them, and they are fetched as
// soon as it is drawn, so that opening a board rarely waits. The window takes
// the board's keys meanwhile and keeps them for the canvas.
const loadBoardCanvas = () => import('./BoardCanvasSeam').then((module) => module.BoardCanvasSeam);
export const BoardCanvasSeam = lazyView(loadBoardCanvas);

/** Fetches the board canvas once the screen has been drawn; a failed fetch is told when a board shows it. */
export function prefetchBoardCanvas(): () => void {
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => void loadBoardCanvas().catch(() => undefined));
  });
  return () => cancelAnimationFrame(frame);
}
