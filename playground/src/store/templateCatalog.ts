// The board templates the front end carries, in the order the gallery lists
// them. Each group's entries live in store/templates; this file only orders
// them and names the example photographs that example content may use.

import { CONTENT_TEMPLATES as C } from './templates/content';
import { DESIGN_TEMPLATES as D } from './templates/design';
import { EXAMPLE_IMAGE_DATA } from './templates/exampleImageData';
import { FILM_TEMPLATES as F } from './templates/film';
import { IDEA_TEMPLATES as I } from './templates/ideas';
import { PHOTO_TEMPLATES as P } from './templates/photo';
import type { ExampleImageKey, TemplateEntry } from './templates/types';

export * from './templates/types';

export const TEMPLATE_CATALOG: readonly TemplateEntry[] = [
  ...F.documentaryFilm,
  ...F.filmPlan,
  ...F.storyboard,
  ...I.mindMapTemplate,
  ...F.documentaryResearch,
  ...F.beatSheet,
  ...F.filmMoodboard,
  ...F.shotlist,
  ...F.logistics,
  ...F.interviews,
  ...F.storyPlan,
  ...F.postDelivery,
  ...F.preProduction,
  ...F.locations,
  ...F.peopleGear,
  ...C.youtubeVideo,
  ...C.videoResearch,
  ...C.videoScript,
  ...C.thumbnails,
  ...C.videoCoverage,
  ...C.publish,
  ...C.youtubeChannel,
  ...C.ideaBacklog,
  ...C.publishing,
  ...P.photoShoot,
  ...P.photoMoodboard,
  ...P.photoShotlist,
  ...P.runOfDay,
  ...P.selects,
  ...D.brandStrategy,
  ...D.brandNaming,
  ...D.brandMoodboard,
  ...D.voice,
  ...D.competitors,
  ...D.designPlanner,
  ...D.designResearch,
  ...D.userFlows,
  ...D.visualReferences,
  ...D.taskPlan,
  ...I.characterProfile,
  ...I.secondBrain,
];

export interface ExampleImage {
  readonly key: ExampleImageKey;
  readonly filename: string;
  readonly altText: string;
  /** SHA-256 of the JPEG's bytes, the name it is stored under. */
  readonly hash: string;
}

export const EXAMPLE_IMAGES: readonly ExampleImage[] = [
  {
    key: 'workshop',
    filename: 'workshop-at-dawn.jpg',
    altText: 'Illustrative documentary still of a repairer working at a bench at dawn',
    hash: EXAMPLE_IMAGE_DATA.workshop.hash,
  },
  {
    key: 'desk',
    filename: 'repairable-desk.jpg',
    altText: 'Illustrative desk lamp with a loose screw and a screwdriver on a worn tabletop',
    hash: EXAMPLE_IMAGE_DATA.desk.hash,
  },
  {
    key: 'ceramics',
    filename: 'desk-ceramics.jpg',
    altText: 'Illustrative studio still life of a graphite tray, glazed cup and ceramic pencil rest',
    hash: EXAMPLE_IMAGE_DATA.ceramics.hash,
  },
];

/** The JPEG data URL carried for each example image hash. */
export const EXAMPLE_IMAGE_URLS: ReadonlyMap<string, string> = new Map(
  Object.values(EXAMPLE_IMAGE_DATA).map((image) => [image.hash, image.dataUrl]),
);
