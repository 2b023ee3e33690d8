import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { CapturePage } from './CapturePage';
import './capture.css';

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <CapturePage />
    </StrictMode>,
  );
}
