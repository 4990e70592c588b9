// How the deck page looks while the deck itself does not answer: nothing it
// shows is known any more, so it stops pretending. Both pills turn red, keys,
// strips, dials and Vorlane's panel grey with their tallies hidden (deck.css,
// under body.offline), the banner says why, and the deck page refuses presses
// and gestures. When the deck answers again, the note about it goes too.
import { $ } from './dom.js';
import { clearRefusal } from './notice.js';

export function showOffline(online) {
  document.body.classList.toggle('offline', !online);
  $('offline').hidden = online;
  for (const node of $('keys').children) {
    node.setAttribute('aria-disabled', String(!online));
  }
  if (online) {
    clearRefusal();
    return;
  }
  for (const id of ['plugin-status', 'vorlane-status']) {
    const pill = $(id);
    pill.className = 'pill bad';
    pill.dataset.status = 'unknown';
  }
  $('plugin-status').textContent = 'Plugin: unknown';
  $('vorlane-status').textContent = 'Vorlane: unknown';
  $('vorlane-status').dataset.answering = 'unknown';
  for (const id of ['vorlane-start', 'vorlane-stop', 'sleep-wake']) {
    if ($(id)) $(id).disabled = true;
  }
  for (const id of ['tally-broadcast', 'tally-record', 'tally-autolive']) {
    $(id).classList.remove('on');
    $(id).dataset.on = 'unknown';
  }
}
