// Thinking and writing templates that belong to no single kind of project.

import { recipe } from './entries';
import { columns, mindMap } from './layouts';
import type { TemplateEntry } from './types';

const mindMapTemplate: TemplateEntry[] = [
  recipe(
    'mind-map',
    1,
    {
      title: 'Mind Map',
      description: 'Start from one central question and branch out into themes, then into the ideas each theme holds.',
      categories: ['research', 'planning'],
      techniques: ['map', 'brainstorm'],
      featured: true,
    },
    mindMap(
      { key: 'topic', title: 'Central topic', body: 'Name the question or idea at the centre of this map.', example: 'How could a small town repair café reach more neighbours?' },
      [
        { card: { key: 'left-1', title: 'Theme', body: 'One theme that grows from the centre.', example: 'Word of mouth' }, leaves: [{ key: 'left-1-a', title: 'Idea', body: 'A concrete idea under this theme.', example: 'Postcards left with every repaired item' }] },
        { card: { key: 'left-2', title: 'Theme', body: 'Another theme.', example: 'Schools' }, leaves: [{ key: 'left-2-a', title: 'Idea', body: 'A concrete idea under this theme.', example: 'A repair lesson for the last week of term' }] },
      ],
      [
        { card: { key: 'right-1', title: 'Theme', body: 'Another theme that grows from the centre.', example: 'Opening hours' }, leaves: [{ key: 'right-1-a', title: 'Idea', body: 'A concrete idea under this theme.', example: 'A Saturday morning session once a month' }] },
        { card: { key: 'right-2', title: 'Theme', body: 'Another theme.', example: 'Partners' }, leaves: [{ key: 'right-2-a', title: 'Idea', body: 'A concrete idea under this theme.', example: 'The hardware shop lends tools' }] },
      ],
    ),
  ),
];

const characterProfile: TemplateEntry[] = [
  recipe(
    'character-profile',
    1,
    {
      title: 'Character Profile',
      description: 'Build a character from the outside in: who they are, what they want, what they fear and how they change.',
      categories: ['writing', 'film'],
      techniques: ['script', 'brainstorm'],
    },
    columns(
      [
        {
          key: 'surface',
          title: 'Surface',
          tone: 'linen',
          cards: [
            { key: 'who', title: 'Who they are', body: 'Name, age, work and one telling detail.', example: 'Ida, 68, retired electrician; always carries a small screwdriver.' },
            { key: 'voice', title: 'How they speak', body: 'Words and habits of speech.', example: 'Short sentences; calls every machine “she”.' },
          ],
        },
        {
          key: 'depth',
          title: 'Depth',
          tone: 'mist',
          cards: [
            { key: 'want', title: 'Want', body: 'What they are trying to get.', example: 'To keep the café open after she stops.' },
            { key: 'fear', title: 'Fear', body: 'What they are afraid of.', example: 'That nobody will care once she is gone.' },
          ],
        },
        {
          key: 'change',
          title: 'Change',
          tone: 'sage',
          cards: [{ key: 'arc', title: 'Arc', body: 'How they are different at the end.', example: 'She lets a teenager run the bench.' }],
        },
      ],
      [{ from: 'fear', to: 'arc', label: 'Overcome by' }],
    ),
  ),
];

const secondBrain: TemplateEntry[] = [
  recipe(
    'second-brain',
    1,
    {
      title: 'Second Brain',
      description: 'Collect what you read and hear, distil it into notes of your own, and keep open questions in sight.',
      categories: ['research', 'writing'],
      techniques: ['research', 'map'],
    },
    columns(
      [
        { key: 'inbox', title: 'Capture', tone: 'linen', cards: [{ key: 'capture', title: 'Captured', body: 'Something worth keeping, as you found it.', example: 'Talk notes: “Most things fail at the joints.”' }] },
        { key: 'notes', title: 'Distil', tone: 'mist', cards: [{ key: 'distil', title: 'Distilled', body: 'The same idea in your own words.', example: 'Repairs start where parts meet: check joints first.' }] },
        { key: 'questions', title: 'Questions', tone: 'sage', cards: [{ key: 'question', title: 'Open question', body: 'What you do not know yet.', example: 'Which joints fail first in flat-pack furniture?' }] },
      ],
      [{ from: 'capture', to: 'distil', label: 'Becomes' }],
    ),
  ),
];

export const IDEA_TEMPLATES = { mindMapTemplate, characterProfile, secondBrain };
