// The line under the deck that says what a change did (with its Undo) or why
// nothing happened.
import { $ } from './dom.js';
import { state } from './state.js';

export function showNotice(text, undoable = false) {
  $('notice').hidden = false;
  $('notice').classList.remove('refused');
  $('notice-text').textContent = text;
  $('undo').hidden = !undoable;
  $('undo').textContent = 'Undo (Ctrl+Z)';
}

// Nothing reaches the deck while it does not answer: say so rather than
// drop a press or a change without a word.
export function requireOnline() {
  if (state.online) return true;
  showNotice('The deck is not answering, so nothing was sent. The page reconnects by ' +
    'itself; try again once the keys show their pictures.');
  $('notice').classList.add('refused');
  return false;
}
