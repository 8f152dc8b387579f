import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App.jsx';
import { flushSavesOnExit } from './store/instanceRecords.js';
import './app.css';

// A list still waiting for its delayed save is written when the page is hidden
// or the window closes.
flushSavesOnExit(window);

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
