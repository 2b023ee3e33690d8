// The second reference of the canvas benchmark: the tldraw editor as it
// comes, with 1,000 labelled rectangles on the same grid as the other pages
// and nothing of our own. The benchmark sets the camera that shows them all
// before the script runs.

import { createRoot } from 'react-dom/client';
import { Tldraw, createShapeId, toRichText } from 'tldraw';
import 'tldraw/tldraw.css';

const kColumns = 40;
const kRows = 25;
const kStepX = 170;
const kStepY = 110;
const kWidth = 150;
const kHeight = 90;

const shapes = [];
for (let row = 0; row < kRows; row += 1) {
  for (let column = 0; column < kColumns; column += 1) {
    shapes.push({
      id: createShapeId(`${row}x${column}`),
      type: 'geo',
      x: column * kStepX,
      y: row * kStepY,
      props: { geo: 'rectangle', w: kWidth, h: kHeight, richText: toRichText(`Card ${row + 1}.${column + 1}`) },
    });
  }
}

// Our camera draws a board point at point × zoom + offset; the editor's at (point + offset) × zoom.
const viewport = window.benchViewport ?? { x: 20, y: 80, zoom: 0.18 };

function onMount(editor) {
  editor.createShapes(shapes);
  editor.setCamera({ x: viewport.x / viewport.zoom, y: viewport.y / viewport.zoom, z: viewport.zoom });
}

createRoot(document.getElementById('root')).render(
  <div style={{ position: 'fixed', inset: 0 }}>
    <Tldraw onMount={onMount} />
  </div>,
);
