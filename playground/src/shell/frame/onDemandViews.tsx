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
