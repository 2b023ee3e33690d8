import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { StudioPage } from './StudioPage';
import './studio.css';

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <StudioPage />
    </StrictMode>,
  );
}
