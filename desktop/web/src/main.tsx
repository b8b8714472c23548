import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { platformMark } from './common/format';
import { installDragHandler } from './drag';
import MainScreen from './screen/MainScreen';
import './styles.css';

// Order matters: the stylesheet reads data-os, and the drag handler must see
// every mouse-down before React does.
document.documentElement.dataset.os = platformMark(navigator.platform);
installDragHandler(document);
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MainScreen />
  </StrictMode>,
);
