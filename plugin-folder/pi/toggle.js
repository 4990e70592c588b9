// Settings page of the Broadcast, Record and Auto-Live keys: what a press does ("press":
// "toggle", "start" or "stop"; for Auto-Live "toggle", "on" or "off") and, for Broadcast
// and Record, whether a stop needs the key held for a second ("holdToStop", true unless
// switched off here).
'use strict';

(() => {
  const press = document.getElementById('press');
  const hold = document.getElementById('holdToStop');
  const status = document.getElementById('status');
  let settings = {};
  let link = null;

  const autoLive = () => link && link.action === 'net.nimbrel.vorlane.autolive';
  const noun = () => {
    if (!link) return 'it';
    if (link.action.endsWith('.broadcast')) return 'broadcasting';
    if (link.action.endsWith('.record')) return 'recording';
    return 'auto-live';
  };

  function fillChoices() {
    const choices = autoLive()
      ? [['toggle', 'Switches auto-live on or off'], ['on', 'Switches auto-live on'],
        ['off', 'Switches auto-live off']]
      : [['toggle', `Starts or stops ${noun()}`], ['start', `Only starts ${noun()}`],
        ['stop', `Only stops ${noun()}`]];
    press.replaceChildren(...choices.map(([value, label]) => new Option(label, value)));
    document.getElementById('hold-field').hidden = autoLive();
    document.getElementById('hold-hint').hidden = autoLive();
    document.getElementById('press-hint').textContent =
      'A key that only starts or only stops does the same whatever the state, so a ' +
      'multi-action made of it is predictable.';
    document.getElementById('hold-hint').textContent =
      `When on, a press that would stop ${noun()} acts only once the key has been held for ` +
      'a second; a shorter press stops nothing and the key says it must be held.';
  }

  function show() {
    const value = window.HostLink.text(settings, 'press', 'toggle');
    press.value = [...press.options].some((option) => option.value === value) ? value : 'toggle';
    hold.checked = settings.holdToStop !== false;
  }

  link = window.HostLink.open({
    onSettings(received) {
      settings = { ...received };
      if (press.options.length) show();
    },
    onNames() {},
    onStatus(text, ok) {
      status.textContent = text;
      status.classList.toggle('problem', !ok);
    },
  });
  fillChoices();
  show();

  press.addEventListener('change', () => {
    settings = { ...settings, press: press.value };
    link.saveSettings(settings);
  });
  hold.addEventListener('change', () => {
    settings = { ...settings, holdToStop: hold.checked };
    link.saveSettings(settings);
  });
})();
