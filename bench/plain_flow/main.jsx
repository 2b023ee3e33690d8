// The reference the canvas benchmark compares against: React Flow as it
// comes, with 1,000 default nodes on a grid and nothing of our own. The
// benchmark sets the camera that shows them all before the script runs.

import { createRoot } from 'react-dom/client';
import { ReactFlow } from '@xyflow/react';
import '@xyflow/react/dist/style.css';

const kColumns = 40;
const kRows = 25;
const kStepX = 170;
const kStepY = 110;

const nodes = [];
for (let row = 0; row < kRows; row += 1) {
  for (let column = 0; column < kColumns; column += 1) {
    nodes.push({
      id: `${row}x${column}`,
      position: { x: column * kStepX, y: row * kStepY },
      data: { label: `Card ${row + 1}.${column + 1}` },
      // Marked like our cards, so the benchmark counts what is in the page the same way.
      domAttributes: { 'data-placement': `${row}x${column}` },
    });
  }
}

createRoot(document.getElementById('root')).render(
  <ReactFlow defaultNodes={nodes} defaultEdges={[]} defaultViewport={window.benchViewport ?? { x: 20, y: 80, zoom: 0.27 }} minZoom={0.1} maxZoom={2.5} panOnScroll />,
);
