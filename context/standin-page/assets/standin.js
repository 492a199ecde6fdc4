// The stand-in page: shows that the bridge is there and what the backend sends.
const bridge = window.__AURVIK__;
const mode = document.getElementById('mode');
const list = document.getElementById('events');

function note(text) {
  const li = document.createElement('li');
  li.textContent = text;
  list.prepend(li);
  while (list.children.length > 12) list.lastChild.remove();
}

if (!bridge) {
  mode.textContent = 'Preview mode: no backend.';
} else {
  mode.textContent = 'Connected to the backend.';
  bridge.version().then((v) => {
    document.getElementById('version').textContent = 'v' + v;
  });
  for (const name of ['aurvik-visible', 'aurvik-toggle', 'aurvik-diag', 'aurvik-repaired']) {
    bridge.listen(name, (payload) => note(name + ' ' + JSON.stringify(payload ?? null)));
  }
  document.getElementById('minimize').addEventListener('click', () => bridge.window.minimize());
  document.getElementById('close').addEventListener('click', () => bridge.window.close());
}
