// The page's entry: bring back a wiped storage from the backend's backup first, then
// draw the interface into #root.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './i18n/lang';
import { restoreFromBackup } from './store/backup';
import './styles';
import { App } from './App';
import { schedulePrewarm } from './spectrum/sphereLoader';

export async function startApp(): Promise<void> {
  let restored: boolean;
  try {
    restored = await restoreFromBackup();
  } catch {
    restored = false;
  }
  if (restored) {
    location.reload();
    return;
  }
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

void startApp();
schedulePrewarm();
