// Video channel templates. The fictional examples follow a small channel that
// shows ten-minute repairs, starting with a wobbly desk lamp.

import { child, hiddenRecipe, kit, recipe } from './entries';
import { columns, freeLayout, kitBoard, managedColumns, type CardSpec } from './layouts';
import type { TemplateEntry } from './types';

// ---- Video Research ---------------------------------------------------------------

const VR = {
  angle: { key: 'angle', title: 'Angle', kind: 'document', body: 'What this video says that others on the topic do not.', example: 'Most lamp repairs replace the switch; ours shows the loose screw that causes the wobble first.' },
  audience: { key: 'audience', title: 'Viewer', body: 'Who watches, what they already know and what they want.', example: 'Renters with a screwdriver and no soldering iron.' },
  competition: { key: 'competition', title: 'Existing videos', body: 'Videos on the same topic and what they miss.', example: 'Two popular ones are twenty minutes long and never show the cause.' },
  facts: { key: 'facts', title: 'Facts to check', body: 'Claims you will make on camera and where they come from.', example: 'How many lamps are thrown away each year: find a source.' },
} satisfies Record<string, CardSpec>;
const VR_LISTING = {
  title: 'Video Research',
  description: 'Find the angle of a video: who it is for, what already exists on the topic and which facts need checking.',
  categories: ['content', 'research'],
  techniques: ['research', 'brainstorm'],
} as const;

const videoResearch: TemplateEntry[] = [
  recipe('video-research', 1, VR_LISTING, columns([
    { key: 'idea', title: 'Idea', tone: 'linen', cards: [VR.angle, VR.audience] },
    { key: 'field', title: 'What exists', tone: 'mist', cards: [VR.competition, VR.facts] },
  ])),
  recipe('video-research', 2, VR_LISTING, managedColumns([
    { key: 'idea', title: 'Idea', cards: [VR.angle, VR.audience] },
    { key: 'field', title: 'What exists', cards: [VR.competition, { key: 'reference', title: 'Reference video', kind: 'source', slot: true, h: 150, body: 'Add a link to a video worth studying.' }] },
    { key: 'check', title: 'Check', cards: [VR.facts] },
  ])),
];

// ---- Video Script -------------------------------------------------------------------

const VS = {
  hook: { key: 'hook', title: 'Hook', body: 'The first ten seconds: why keep watching?', example: '“This lamp wobbles because of one screw. Here it is.”' },
  intro: { key: 'intro', title: 'Intro', body: 'Who you are and what the viewer will be able to do.', example: 'In ten minutes you will fix it with one screwdriver.' },
  steps: { key: 'steps', title: 'Main steps', kind: 'document', body: 'The steps in order, one line each.', example: 'Unplug. Remove the base plate. Find the loose joint. Tighten and add a washer. Test.' },
  outro: { key: 'outro', title: 'Outro', body: 'How you close and what you ask of the viewer.', example: 'Show the steady lamp; ask what they want fixed next.' },
} satisfies Record<string, CardSpec>;
const VS_LISTING = {
  title: 'Video Script',
  description: 'Write a video from its hook through the main steps to the outro, one card per part of the script.',
  categories: ['content', 'writing'],
  techniques: ['script'],
} as const;

const videoScript: TemplateEntry[] = [
  recipe('video-script', 1, VS_LISTING, columns([
    { key: 'open', title: 'Opening', tone: 'linen', cards: [VS.hook, VS.intro] },
    { key: 'body', title: 'Body', tone: 'mist', cards: [VS.steps] },
    { key: 'close', title: 'Close', tone: 'sage', cards: [VS.outro] },
  ], [{ from: 'hook', to: 'outro', label: 'Answers' }])),
  recipe('video-script', 2, VS_LISTING, managedColumns([
    { key: 'open', title: 'Opening', cards: [VS.hook, VS.intro] },
    { key: 'body', title: 'Body', cards: [VS.steps] },
    { key: 'close', title: 'Close', cards: [VS.outro] },
  ], true)),
];

// ---- Hidden working boards ------------------------------------------------------------

const THUMB_IDEAS: CardSpec[] = [
  { key: 'concept-a', title: 'Concept A', body: 'One picture and at most three words.', example: 'The lamp bent at an angle, “ONE SCREW?”' },
  { key: 'concept-b', title: 'Concept B', body: 'Another direction, as different as you can make it.', example: 'Close-up of the screwdriver and the screw, no text.' },
];

const thumbnails: TemplateEntry[] = [
  hiddenRecipe('thumbnails', 1, 'Thumbnail concepts', 'Thumbnail and title ideas to compare.', freeLayout([
    { ...THUMB_IDEAS[0]!, kind: 'note', x: 0, y: 0, w: 300, h: 216, rotation: -2 },
    { ...THUMB_IDEAS[1]!, kind: 'note', x: 330, y: 20, w: 300, h: 216, rotation: 1.5 },
    { key: 'titles', title: 'Title ideas', kind: 'note', x: 150, y: 270, w: 360, h: 216, body: 'Titles to pair with the thumbnails.', example: 'Why your desk lamp wobbles (and the 2-minute fix)' },
  ])),
  hiddenRecipe('thumbnails', 2, 'Thumbnail concepts', 'Thumbnail and title ideas to compare.', freeLayout([
    { key: 'still', title: 'Thumbnail still', kind: 'image', slot: true, exampleMedia: 'desk', x: 0, y: 0, w: 420, h: 236, rotation: -1.5 },
    { ...THUMB_IDEAS[0]!, kind: 'note', x: 450, y: 0, w: 300, h: 216, rotation: 2 },
    { ...THUMB_IDEAS[1]!, kind: 'note', x: 450, y: 240, w: 300, h: 216, rotation: -1 },
    { key: 'accent', title: 'Accent colour', kind: 'swatch', color: '#ebcb8b', x: 0, y: 270, w: 160, h: 120 },
    { key: 'titles', title: 'Title ideas', kind: 'note', x: 180, y: 270, w: 250, h: 216, body: 'Titles to pair with the thumbnails.', example: 'Why your desk lamp wobbles (and the 2-minute fix)' },
  ])),
];

const COVERAGE = {
  aroll: { key: 'a-roll', title: 'A-roll', body: 'The main takes to camera.', example: 'Talking over the bench, lamp in frame.' },
  broll: { key: 'b-roll', title: 'B-roll', body: 'Cutaways that show what you describe.', example: 'Base plate coming off; the screw in close-up; the lamp steady at the end.' },
} satisfies Record<string, CardSpec>;

const videoCoverage: TemplateEntry[] = [
  hiddenRecipe('video-coverage', 1, 'Shotlist & B-roll', 'Main takes and the cutaways to go with them.', columns([
    { key: 'main', title: 'A-roll', tone: 'linen', cards: [COVERAGE.aroll] },
    { key: 'cutaways', title: 'B-roll', tone: 'mist', cards: [COVERAGE.broll] },
  ])),
  hiddenRecipe('video-coverage', 2, 'Shotlist & B-roll', 'Main takes and the cutaways to go with them.', managedColumns([
    { key: 'main', title: 'A-roll', cards: [COVERAGE.aroll] },
    { key: 'cutaways', title: 'B-roll', cards: [COVERAGE.broll, { key: 'shots', title: 'Shots to get', kind: 'checklist', h: 180, items: ['Base plate off', 'Screw close-up', 'Lamp steady'] }] },
  ])),
];

const PUBLISH_ITEMS = ['Title and description written', 'Thumbnail exported', 'Captions checked', 'Chapters added', 'Scheduled'];

const publish: TemplateEntry[] = [
  hiddenRecipe('publish', 1, 'Publish checklist', 'What to finish before the video goes out.', columns([
    { key: 'before', title: 'Before publishing', tone: 'linen', cards: [
      { key: 'metadata', title: 'Title and description', body: 'The final title, description and tags.', example: 'Title chosen from the thumbnail board; description with the parts list.' },
      { key: 'release', title: 'Release', body: 'When it goes out and where you share it.', example: 'Thursday 17:00; a short clip for the café’s newsletter.' },
    ] },
  ])),
  hiddenRecipe('publish', 2, 'Publish checklist', 'What to finish before the video goes out.', managedColumns([
    { key: 'before', title: 'Before publishing', cards: [{ key: 'list', title: 'Checklist', kind: 'checklist', h: 240, items: PUBLISH_ITEMS }] },
    { key: 'after', title: 'After publishing', cards: [{ key: 'review', title: 'First week', body: 'What the numbers and comments say.', example: 'People ask for a toaster next.' }] },
  ])),
];

const ideaBacklog: TemplateEntry[] = [
  hiddenRecipe('idea-backlog', 1, 'Idea backlog', 'Video ideas from rough to ready.', columns([
    { key: 'rough', title: 'Rough ideas', tone: 'linen', cards: [{ key: 'idea', title: 'Idea', body: 'A video idea in one line.', example: 'Fixing a toaster that only toasts one side.' }] },
    { key: 'ready', title: 'Ready to make', tone: 'mist', cards: [{ key: 'pick', title: 'Next video', body: 'The idea you will make next, and why now.', example: 'The lamp: viewers asked for it twice.' }] },
  ])),
];

const publishing: TemplateEntry[] = [
  hiddenRecipe('publishing', 1, 'Publishing schedule', 'What goes out when.', columns([
    { key: 'month', title: 'This month', tone: 'linen', cards: [
      { key: 'week-1', title: 'Week 1', body: 'What is published this week.', example: 'Desk lamp repair.' },
      { key: 'week-2', title: 'Week 2', body: 'What is published this week.', example: 'Q&A from the comments.' },
    ] },
    { key: 'later', title: 'Later', tone: 'mist', cards: [{ key: 'parked', title: 'Parked', body: 'Finished work waiting for a slot.', example: 'Short: the screw drawer tour.' }] },
  ])),
];

// ---- Kits ------------------------------------------------------------------------------

function videoChildren(version: 1 | 2) {
  return [
    child('research', 'video-research', version, 'Video Research'),
    child('script', 'video-script', version, 'Video Script'),
    child('coverage', 'video-coverage', version, 'Shotlist & B-roll'),
    child('thumbnails', 'thumbnails', version, 'Thumbnail concepts'),
    child('publish', 'publish', version, 'Publish checklist'),
  ];
}
const VIDEO_LISTING = {
  title: 'YouTube Video Plan',
  description: 'Take one video from idea to upload: research, script, shots, thumbnails and a publish checklist.',
  categories: ['content', 'film'],
  techniques: ['script', 'plan'],
  featured: true,
} as const;
const VIDEO_BRIEF: CardSpec = { key: 'brief', title: 'Video brief', body: 'The video in two sentences: topic and promise.', example: 'Fix a wobbly desk lamp in ten minutes with one screwdriver.' };
const VIDEO_FOCUS: CardSpec = { key: 'focus', title: 'Next step', body: 'What to do next, and on which board.', example: 'Write the hook; shoot the b-roll on Saturday.' };

const youtubeVideo: TemplateEntry[] = [
  kit('youtube-video', 1, VIDEO_LISTING, videoChildren(1), kitBoard(VIDEO_BRIEF, VIDEO_FOCUS, videoChildren(1), [])),
  kit('youtube-video', 2, VIDEO_LISTING, videoChildren(2), kitBoard(VIDEO_BRIEF, VIDEO_FOCUS, videoChildren(2), []), [
    { fromBoard: 'root', toBoard: 'script', from: 'brief', to: 'hook', label: 'The hook' },
    { fromBoard: 'root', toBoard: 'thumbnails', from: 'focus', to: 'still', label: 'Thumbnail still' },
  ]),
];

const CHANNEL_CHILDREN = [
  child('backlog', 'idea-backlog', 1, 'Idea backlog'),
  child('schedule', 'publishing', 1, 'Publishing schedule'),
  child('packaging', 'thumbnails', 1, 'Packaging experiments'),
];

const youtubeChannel: TemplateEntry[] = [
  kit(
    'youtube-channel',
    1,
    {
      title: 'YouTube Channel Plan',
      description: 'Run a channel: keep a backlog of ideas, a publishing schedule and experiments with titles and thumbnails.',
      categories: ['content', 'planning'],
      techniques: ['plan', 'brainstorm'],
    },
    CHANNEL_CHILDREN,
    kitBoard(
      { key: 'brief', title: 'Channel', body: 'What the channel is about and who it is for.', example: '“Ten-Minute Fixes”: repairs anyone can do at a kitchen table.' },
      { key: 'focus', title: 'This month', body: 'The goal for this month.', example: 'Publish every Thursday; test two thumbnail styles.' },
      CHANNEL_CHILDREN,
      [],
    ),
  ),
];

export const CONTENT_TEMPLATES = {
  youtubeVideo,
  videoResearch,
  videoScript,
  thumbnails,
  videoCoverage,
  publish,
  youtubeChannel,
  ideaBacklog,
  publishing,
};
