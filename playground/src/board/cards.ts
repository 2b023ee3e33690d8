// What a card shows, decided without a DOM: its zoom band, its tone, the
// default size of a new card, the plain body text, the swatch hex field, the
// checklist edits and how a note grows while it is written. The card views of
// both engines read these.

import type { Id } from '../model/document';
import type { Material } from '../model/material';

/** Below this zoom cards are compact. */
export const COMPACT_BELOW_ZOOM = 0.32;
/** Below this zoom cards are title tiles. */
export const OVERVIEW_BELOW_ZOOM = 0.22;
/** From this zoom (and below the overview limit) tiles show their image. */
export const OVERVIEW_IMAGES_FROM_ZOOM = 0.16;
/** Below this zoom a double click reads a note in the reader instead of writing in place. */
export const WRITE_IN_PLACE_FROM_ZOOM = 0.45;

export type CardBand = 'full' | 'compact' | 'overview' | 'overview-images';

export interface CardBandContext {
  readonly zoom: number;
  /** Being written in place, or asked to take the text focus. */
  readonly writing: boolean;
  /** The only selected card. */
  readonly soleSelection: boolean;
}

/** How a card is drawn at a zoom: a card being written is always full, the only selected card never a tile. */
export function cardBand({ zoom, writing, soleSelection }: CardBandContext): CardBand {
  if (writing || zoom >= COMPACT_BELOW_ZOOM) return 'full';
  if (zoom >= OVERVIEW_BELOW_ZOOM || soleSelection) return 'compact';
  return zoom >= OVERVIEW_IMAGES_FROM_ZOOM ? 'overview-images' : 'overview';
}

/**
 * The ranges of zoom within which no card looks or acts differently. Cards
 * read the band instead of the zoom, so a camera move inside one band redraws
 * none of them.
 */
export type ZoomBand = 'overview' | 'overview-images' | 'compact' | 'full' | 'write-in-place';

export function zoomBand(zoom: number): ZoomBand {
  if (zoom >= WRITE_IN_PLACE_FROM_ZOOM) return 'write-in-place';
  if (zoom >= COMPACT_BELOW_ZOOM) return 'full';
  if (zoom >= OVERVIEW_BELOW_ZOOM) return 'compact';
  return zoom >= OVERVIEW_IMAGES_FROM_ZOOM ? 'overview-images' : 'overview';
}

/** A zoom inside the band, for the rules that are written for a zoom. */
const BAND_ZOOM: Readonly<Record<ZoomBand, number>> = {
  overview: 0.1,
  'overview-images': OVERVIEW_IMAGES_FROM_ZOOM,
  compact: OVERVIEW_BELOW_ZOOM,
  full: COMPACT_BELOW_ZOOM,
  'write-in-place': WRITE_IN_PLACE_FROM_ZOOM,
};

export function cardBandIn(band: ZoomBand, writing: boolean, soleSelection: boolean): CardBand {
  return cardBand({ zoom: BAND_ZOOM[band], writing, soleSelection });
}

export interface CardTone {
  readonly id: string;
  readonly label: string;
  /** The card's fill. */
  readonly paper: string;
}

/** In the order the colour controls show them. */
export const CARD_TONES: readonly CardTone[] = [
  { id: 'cream', label: 'Paper', paper: '#fff8e9' },
  { id: 'linen', label: 'Linen', paper: '#efdfc8' },
  { id: 'ochre', label: 'Honey', paper: '#f8da69' },
  { id: 'sage', label: 'Moss', paper: '#d4e6ac' },
  { id: 'mist', label: 'Mist', paper: '#b6e1ea' },
  { id: 'iris', label: 'Iris', paper: '#dccaf1' },
  { id: 'clay', label: 'Clay', paper: '#f5bdab' },
  { id: 'rose', label: 'Rose', paper: '#f3c3d9' },
];

export const CARD_TONE_IDS: readonly string[] = CARD_TONES.map((tone) => tone.id);

/** An older name kept in stored documents. */
const TONE_ALIASES: Readonly<Record<string, string>> = { coral: 'clay' };
const TONELESS_KINDS: ReadonlySet<string> = new Set(['image', 'video', 'swatch']);
const SLOT_KINDS_WITH_OWN_TONE: ReadonlySet<string> = new Set(['image', 'file']);

/** A material may take a tone unless it is a title card, an image, a video or a swatch. */
export function toneAllowed(material: Pick<Material, 'kind' | 'presentation'>): boolean {
  return material.presentation !== 'title' && !TONELESS_KINDS.has(material.kind);
}

function knownTone(tone: string | undefined): string | undefined {
  if (tone === undefined) return undefined;
  const id = Object.hasOwn(TONE_ALIASES, tone) ? TONE_ALIASES[tone] : tone;
  return id !== undefined && CARD_TONE_IDS.includes(id) ? id : undefined;
}

/** The tone a card is drawn with, or none: only known tones of materials that can take one, and empty image or file slots. */
export function toneOf(material: Material): string | undefined {
  const emptySlot = material.slot === true && SLOT_KINDS_WITH_OWN_TONE.has(material.kind) && !hasSlotMedia(material);
  if (!emptySlot && !toneAllowed(material)) return undefined;
  return knownTone(material.tone);
}

/** Whether an image or file slot has been filled. */
export function hasSlotMedia(material: Material): boolean {
  return material.image !== undefined || material.mediaHash !== undefined;
}

/** Whether a card of the material shows a picture: an image, unless it is a slot still waiting for one. */
export function showsPicture(material: Material): boolean {
  return material.kind === 'image' && !(material.slot === true && !hasSlotMedia(material));
}

export function toneLabel(tone: string | undefined): string | undefined {
  return CARD_TONES.find((each) => each.id === tone)?.label;
}

export interface CardSize {
  readonly w: number;
  readonly h: number;
}

/** The size of each kind of new card. */
export const NEW_CARD_SIZES = {
  note: { w: 300, h: 240 },
  document: { w: 300, h: 420 },
  columnItem: { w: 310, h: 145 },
  swatch: { w: 184, h: 122 },
  importedImage: { w: 460, h: 350 },
  importedVideo: { w: 360, h: 272 },
  importedOther: { w: 315, h: 180 },
  placedMaterial: { w: 300, h: 220 },
  boardCard: { w: 315, h: 175 },
  voiceNote: { w: 315, h: 145 },
  excerpt: { w: 340, h: 205 },
  excerptFromDialog: { w: 340, h: 230 },
  videoStill: { w: 460, h: 350 },
  filmOutline: { w: 410, h: 520 },
} as const satisfies Record<string, CardSize>;

/** The size of a card for an imported or captured original of this type. */
export function importedCardSize(mime: string): CardSize {
  if (mime.startsWith('image/')) return NEW_CARD_SIZES.importedImage;
  if (mime.startsWith('video/')) return NEW_CARD_SIZES.importedVideo;
  return NEW_CARD_SIZES.importedOther;
}

export const NEW_SWATCH_COLOR = '#b8735b';
/** What the swatch editor shows for a swatch without a colour. */
export const SWATCH_FALLBACK_COLOR = '#b6e1ea';
export const CHECKLIST_MAX_ITEMS = 200;
export const CHECKLIST_ITEM_MAX_CHARS = 240;
const ARIA_LABEL_MAX_CHARS = 100;
const UNTITLED = 'Untitled';

/** What a card is called for assistive technology. */
export function cardLabel(material: Material): string {
  if (material.kind === 'note' && material.presentation !== 'title') {
    const firstLine = material.body.split('\n', 1)[0]?.trim() ?? '';
    return firstLine.length > 0 ? firstLine.slice(0, ARIA_LABEL_MAX_CHARS) : 'Note';
  }
  return material.title.length > 0 ? material.title : UNTITLED;
}

export type BodySpan = { readonly text: string; readonly bold: boolean };
export type BodyLine =
  | { readonly kind: 'heading'; readonly spans: readonly BodySpan[] }
  | { readonly kind: 'bullet'; readonly spans: readonly BodySpan[] }
  | { readonly kind: 'paragraph'; readonly spans: readonly BodySpan[] };

const BOLD_MARK = '**';

/** Runs between pairs of "**" are bold; an unpaired mark stays as text. */
function bodySpans(line: string): BodySpan[] {
  const parts = line.split(BOLD_MARK);
  if (parts.length % 2 === 0) {
    const last = parts.pop() ?? '';
    parts[parts.length - 1] += BOLD_MARK + last;
  }
  return parts.map((text, index) => ({ text, bold: index % 2 === 1 })).filter((span) => span.text.length > 0);
}

/** A plain body as the card draws it: small headings, bullets and paragraphs with bold runs. */
export function bodyLines(body: string): BodyLine[] {
  return body.split('\n').map((line): BodyLine => {
    if (line.startsWith('# ')) return { kind: 'heading', spans: bodySpans(line.slice(2)) };
    if (line.startsWith('- ')) return { kind: 'bullet', spans: [{ text: '• ', bold: false }, ...bodySpans(line.slice(2))] };
    return { kind: 'paragraph', spans: bodySpans(line) };
  });
}

const HEX_DIGITS = /^[0-9a-fA-F]{6}$/;

/** The colour typed in the hex field, stored lower case after "#", or undefined to revert the field. */
export function parseHexColor(typed: string): string | undefined {
  const digits = typed.startsWith('#') ? typed.slice(1) : typed;
  return HEX_DIGITS.test(digits) ? `#${digits.toLowerCase()}` : undefined;
}

/** The hex code as the swatch shows it. */
export function hexLabel(color: string | undefined): string {
  return (color ?? SWATCH_FALLBACK_COLOR).toUpperCase();
}

const GROW_SLACK = 3;
const GROW_LIMIT = 1600;
const GROW_STEP = 8;

/** The height a plain note grows to while written, or undefined to keep it. */
export function grownNoteHeight(placementHeight: number, contentHeight: number): number | undefined {
  if (contentHeight <= placementHeight + GROW_SLACK || contentHeight >= GROW_LIMIT) return undefined;
  return Math.ceil(contentHeight / GROW_STEP) * GROW_STEP;
}

export const PDF_VIEW_KEY_PREFIX = 'mivora-pdf-view-';
const PDF_ZOOMS: readonly number[] = [0.75, 1, 1.25, 1.5, 2];
const PDF_ROTATIONS: readonly number[] = [0, 90, 180, 270];

export interface PdfViewState {
  readonly page: number;
  readonly zoom: number;
  readonly rotation: number;
  readonly pageCount?: number;
}

export const DEFAULT_PDF_VIEW: PdfViewState = { page: 0, zoom: 1, rotation: 0 };

/** A stored PDF view, or the default one when the stored value is not usable. */
export function readPdfViewState(stored: unknown): PdfViewState {
  if (typeof stored !== 'object' || stored === null) return DEFAULT_PDF_VIEW;
  const { page, zoom, rotation, pageCount } = stored as Record<string, unknown>;
  const validPage = typeof page === 'number' && Number.isSafeInteger(page) && page >= 0;
  if (!validPage || !PDF_ZOOMS.includes(zoom as number) || !PDF_ROTATIONS.includes(rotation as number)) {
    return DEFAULT_PDF_VIEW;
  }
  const validCount = typeof pageCount === 'number' && Number.isSafeInteger(pageCount) && pageCount > 0;
  return { page, zoom: zoom as number, rotation: rotation as number, ...(validCount && { pageCount }) };
}

/** "1 page", "12 pages". */
export function pageCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'page' : 'pages'}`;
}

type ChecklistItems = NonNullable<Material['items']>;

export function canAddChecklistItem(items: ChecklistItems): boolean {
  return items.length < CHECKLIST_MAX_ITEMS;
}

/** The items with a new empty one at the end, or the same list when it is full. */
export function addChecklistItem(items: ChecklistItems, id: string): ChecklistItems {
  return canAddChecklistItem(items) ? [...items, { id, text: '', checked: false }] : items;
}

export function toggleChecklistItem(items: ChecklistItems, index: number): ChecklistItems {
  return items.map((item, at) => (at === index ? { ...item, checked: !item.checked } : item));
}

/** The items with one swapped with its neighbour; the same list at either end. */
export function moveChecklistItem(items: ChecklistItems, index: number, direction: 'up' | 'down'): ChecklistItems {
  const other = direction === 'up' ? index - 1 : index + 1;
  if (index < 0 || index >= items.length || other < 0 || other >= items.length) return items;
  const moved = [...items];
  [moved[index], moved[other]] = [moved[other]!, moved[index]!];
  return moved;
}

export function removeChecklistItem(items: ChecklistItems, index: number): ChecklistItems {
  return items.filter((_, at) => at !== index);
}

/** The items with one item's text as committed from its field (trimmed, cut to the limit); the same list when unchanged. */
export function commitChecklistText(items: ChecklistItems, index: number, typed: string): ChecklistItems {
  const text = typed.slice(0, CHECKLIST_ITEM_MAX_CHARS).trim();
  const item = items[index];
  if (item === undefined || item.text === text) return items;
  return items.map((each, at) => (at === index ? { ...each, text } : each));
}

/** The role the app gives a material it recorded as a voice note. */
export const VOICE_NOTE_ROLE = 'Voice note';

/** Where the card stands: the desktop shell plays media; a voice note may be recording into the card right now. */
export interface MediaCardContext {
  readonly desktop: boolean;
  readonly hand: boolean;
  readonly compact: boolean;
  /** The material of the recording in progress, if any. */
  readonly recording: Id | undefined;
}

/** A recorded audio card: a full card in the desktop shell whose original is saved and no longer recording. */
export function isAudioNoteCard(material: Material, context: MediaCardContext): boolean {
  return (
    context.desktop &&
    !context.compact &&
    material.kind === 'audio' &&
    material.mediaHash !== undefined &&
    material.id !== context.recording
  );
}

/** What an audio or video card shows below its heading. */
export type MediaCardControl = 'player' | 'save-pending' | 'unfinished-recording' | 'none';

export function mediaCardControl(material: Material, context: MediaCardContext): MediaCardControl {
  if (!context.desktop || context.hand || context.compact) return 'none';
  if (material.kind !== 'audio' && material.kind !== 'video') return 'none';
  const recordingNow = material.id === context.recording;
  if (material.mediaHash !== undefined && !recordingNow) return 'player';
  if (material.role !== VOICE_NOTE_ROLE || material.mediaHash !== undefined) return 'none';
  return recordingNow ? 'save-pending' : 'unfinished-recording';
}

/** An excerpt plays its passage in the desktop shell when its evidence marks a stretch of a recording. */
export function excerptPlayable(material: Material, desktop: boolean): boolean {
  const selector = material.evidence?.selector;
  return desktop && selector?.kind === 'media' && selector.endMs !== undefined;
}
