// The line under the deck that says what a change did (with its Undo) or why
// nothing happened. It lies over what is below it and takes no room of its own, so
// however long a note is, nothing on the page moves.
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

// The deck answers again: a note about it not answering is no longer true.
export function clearRefusal() {
  if (!$('notice').classList.contains('refused')) return;
  $('notice').classList.remove('refused');
  $('notice').hidden = true;
}
