// The root frame: the grid that the top bar, the rail and the pages fill.

import { useState } from 'react';
import { loadPrefs } from './store/prefs';

export function App() {
  const [prefs] = useState(loadPrefs);
  return (
    <div className={`app${prefs.motion ? '' : ' no-motion'}`}>
      <header className="topbar" />
      <aside className="rail" />
      <main className="main" />
    </div>
  );
}
