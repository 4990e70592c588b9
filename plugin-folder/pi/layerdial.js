// Settings page of the layer dial: which layer it browses ("1".."5", as text, like the
// shot keys' settings). A dial without a layer works on layer 1.
'use strict';

(() => {
  const layer = document.getElementById('layer');
  const status = document.getElementById('status');
  let settings = {};

  const link = window.HostLink.open({
    onSettings(received) {
      settings = { ...received };
      const value = window.HostLink.text(settings, 'layer', '1');
      layer.value = /^[1-5]$/.test(value) ? value : '1';
    },
    onNames() {},
    onStatus(text, ok) {
      status.textContent = text;
      status.classList.toggle('problem', !ok);
    },
  });

  layer.addEventListener('change', () => {
    settings = { ...settings, layer: layer.value };
    link.saveSettings(settings);
  });
})();
