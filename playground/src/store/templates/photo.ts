// Photography templates. The fictional examples follow a studio still-life
// shoot of hand-made desk ceramics for a small maker's catalogue.

import { child, hiddenRecipe, kit, recipe } from './entries';
import { columns, kitBoard, managedColumns, visualDirection, type CardSpec } from './layouts';
import type { TemplateEntry } from './types';

const PM = {
  hero: { key: 'hero', title: 'Key image', body: 'The picture the whole shoot is built around.', example: 'A glazed cup beside a graphite tray in soft side light, lots of empty table.' },
  light: { key: 'light', title: 'Light', body: 'Light source, direction and softness.', example: 'One large softbox from the left, white card fill on the right.' },
  styling: { key: 'styling', title: 'Styling and props', body: 'Surfaces, props and what stays out of frame.', example: 'Raw linen, one pencil, no plants.' },
  palette: { key: 'palette', title: 'Palette', body: 'The colours the pictures should share.', example: 'Graphite grey, sea-glass blue, oatmeal.' },
} satisfies Record<string, CardSpec>;
const PM_LISTING = {
  title: 'Photography Moodboard',
  description: 'Collect the light, styling and palette of a shoot around one key image, so everyone arrives with the same picture in mind.',
  categories: ['photo', 'design'],
  techniques: ['mood'],
  featured: true,
} as const;

const photoMoodboard: TemplateEntry[] = [
  recipe('photo-moodboard', 1, PM_LISTING, visualDirection(PM.hero, [PM.light, PM.styling, PM.palette])),
  recipe(
    'photo-moodboard',
    2,
    PM_LISTING,
    visualDirection({ ...PM.hero, kind: 'image', slot: true, exampleMedia: 'ceramics' }, [PM.light, PM.styling, PM.palette], [
      { key: 'graphite', title: 'Graphite', kind: 'swatch', color: '#4c4f55', x: 870, y: 0, w: 160, h: 120 },
      { key: 'sea-glass', title: 'Sea glass', kind: 'swatch', color: '#6f9fa8', x: 870, y: 140, w: 160, h: 120 },
      { key: 'oatmeal', title: 'Oatmeal', kind: 'swatch', color: '#d8ccb4', x: 870, y: 280, w: 160, h: 120 },
    ]),
  ),
];

const SHOTS = {
  hero: { key: 'hero-shots', title: 'Hero shots', body: 'The pictures the client must have.', example: 'Cup and tray together, landscape, space for text on the right.' },
  detail: { key: 'details', title: 'Details', body: 'Close-ups of texture and making.', example: 'Glaze drip on the cup’s foot; the maker’s stamp.' },
  variants: { key: 'variants', title: 'Variants', body: 'Colours, angles and crops to cover.', example: 'Each cup colour from the same angle; a square crop of every hero.' },
} satisfies Record<string, CardSpec>;

const photoShotlist: TemplateEntry[] = [
  hiddenRecipe('photo-shotlist', 1, 'Photography Shotlist', 'The pictures to take, by priority.', columns([
    { key: 'must', title: 'Must have', tone: 'linen', cards: [SHOTS.hero, SHOTS.detail] },
    { key: 'nice', title: 'If time allows', tone: 'mist', cards: [SHOTS.variants] },
  ])),
  hiddenRecipe('photo-shotlist', 2, 'Photography Shotlist', 'The pictures to take, by priority.', managedColumns([
    { key: 'must', title: 'Must have', cards: [SHOTS.hero, SHOTS.detail] },
    { key: 'nice', title: 'If time allows', cards: [SHOTS.variants, { key: 'done', title: 'Taken', kind: 'checklist', h: 180, items: ['Hero, landscape', 'Hero, square', 'Glaze detail', 'Stamp detail'] }] },
  ], true)),
];

const runOfDay: TemplateEntry[] = [
  hiddenRecipe('run-of-day', 1, 'Run of day & gear', 'The day hour by hour, and what to bring.', columns([
    { key: 'day', title: 'Run of day', tone: 'linen', cards: [
      { key: 'morning', title: 'Morning', body: 'Set-up and first shots.', example: '9:00 set up the table; 10:00 hero shots while the light is even.' },
      { key: 'afternoon', title: 'Afternoon', body: 'The rest of the list and wrap.', example: 'Details and variants; pack down by 16:00.' },
    ] },
    { key: 'bring', title: 'Gear', tone: 'mist', cards: [{ key: 'gear', title: 'Gear list', body: 'Camera, lenses, light and props.', example: 'Macro lens, tripod, softbox, two white cards, linen.' }] },
  ])),
];

const SELECTS = {
  picks: { key: 'picks', title: 'Selects', body: 'The chosen frames and why.', example: 'Frames 12, 31 and 44: the glaze reads best in these.' },
  edits: { key: 'edits', title: 'Edit notes', body: 'Retouching and colour to apply.', example: 'Remove dust; warm the linen slightly; keep the blue true.' },
  delivery: { key: 'delivery', title: 'Delivery', body: 'Sizes, formats and where files go.', example: 'Full-size TIFF and 2000-pixel JPEG to the maker’s shared folder.' },
} satisfies Record<string, CardSpec>;

const selects: TemplateEntry[] = [
  hiddenRecipe('selects', 1, 'Selects & delivery', 'Choosing, editing and delivering the pictures.', columns([
    { key: 'choose', title: 'Choose', tone: 'linen', cards: [SELECTS.picks, SELECTS.edits] },
    { key: 'deliver', title: 'Deliver', tone: 'mist', cards: [SELECTS.delivery] },
  ])),
  hiddenRecipe('selects', 2, 'Selects & delivery', 'Choosing, editing and delivering the pictures.', managedColumns([
    { key: 'choose', title: 'Choose', cards: [SELECTS.picks, SELECTS.edits] },
    { key: 'deliver', title: 'Deliver', cards: [SELECTS.delivery, { key: 'contact-sheet', title: 'Contact sheet', kind: 'file', slot: true, h: 150, body: 'Attach the contact sheet sent to the client.' }] },
  ])),
];

function shootChildren(version: 1 | 2 | 3) {
  const moodboard = child('moodboard', 'photo-moodboard', version === 1 ? 1 : 2, 'Photography Moodboard');
  const shots = child('shotlist', 'photo-shotlist', version === 1 ? 1 : 2, 'Shotlist');
  const day = child('day', 'run-of-day', 1, 'Run of day & gear');
  const picks = child('selects', 'selects', version === 1 ? 1 : 2, 'Selects & delivery');
  return version === 3 ? [moodboard, shots, picks] : [moodboard, shots, day, picks];
}
const SHOOT_LISTING = {
  title: 'Photography Shoot Plan',
  description: 'Prepare a shoot with a moodboard and a shotlist, then choose and deliver the pictures afterwards.',
  categories: ['photo', 'design'],
  techniques: ['plan', 'mood'],
  featured: true,
} as const;
const SHOOT_BRIEF: CardSpec = { key: 'brief', title: 'Shoot brief', body: 'Who the pictures are for and where they will be used.', example: 'Catalogue pictures of six desk ceramics for a maker’s online shop.' };
const SHOOT_FOCUS: CardSpec = { key: 'focus', title: 'Before the shoot', body: 'What must be ready before the day.', example: 'Agree the key image with the maker; borrow a macro lens.' };

const photoShoot: TemplateEntry[] = [
  kit('photo-shoot', 1, SHOOT_LISTING, shootChildren(1), kitBoard(SHOOT_BRIEF, SHOOT_FOCUS, shootChildren(1), [])),
  kit('photo-shoot', 2, SHOOT_LISTING, shootChildren(2), kitBoard(SHOOT_BRIEF, SHOOT_FOCUS, shootChildren(2), [])),
  kit('photo-shoot', 3, SHOOT_LISTING, shootChildren(3), kitBoard(SHOOT_BRIEF, SHOOT_FOCUS, shootChildren(3), []), [
    { fromBoard: 'root', toBoard: 'moodboard', from: 'focus', to: 'hero', label: 'The key image' },
  ]),
];

export const PHOTO_TEMPLATES = { photoShoot, photoMoodboard, photoShotlist, runOfDay, selects };
