// The actions to place, on the left: in edit mode one is dragged onto a key,
// or chosen (click, Enter or Space) and then placed with a click or Enter on
// a key.
import { $, el } from './dom.js';
import { showNotice } from './notice.js';
import { state, editing, pluginUrl } from './state.js';

export function buildPalette() {
  const list = $('actions');
  list.replaceChildren();
  for (const action of state.actions) {
    const item = el('li', 'action');
    item.dataset.action = action.uuid;
    // Reached with Tab and chosen with Enter or Space, then placed with
    // Enter on a key, as a click and a click do.
    item.tabIndex = 0;
    item.setAttribute('role', 'button');
    item.setAttribute('aria-pressed', 'false');
    item.title = action.tooltip || action.name;
    const icon = el('img');
    icon.alt = '';
    icon.draggable = false;
    if (action.icon) icon.src = pluginUrl(action.icon);
    item.append(icon, el('span', '', action.name));
    const choose = () => {
      if (!editing()) {
        showNotice('Switch to Edit (Ctrl+E) to place keys.');
        return;
      }
      state.placingAction = state.placingAction === action.uuid ? '' : action.uuid;
      markPlacing();
      if (state.placingAction) {
        showNotice(`${action.name} chosen: press Enter on a key (arrow keys move between ` +
          'keys) or click it to place it there. Escape cancels.');
      }
    };
    item.addEventListener('click', choose);
    item.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      if (!event.repeat) choose();
    });
    item.addEventListener('dragstart', (event) => {
      if (!editing()) {
        event.preventDefault();
        return;
      }
      event.dataTransfer.setData('text/plain', 'action:' + action.uuid);
      event.dataTransfer.effectAllowed = 'copy';
    });
    list.append(item);
  }
}

export function markPlacing() {
  for (const item of $('actions').children) {
    const chosen = item.dataset.action === state.placingAction;
    item.classList.toggle('selected', chosen);
    item.setAttribute('aria-pressed', String(chosen));
  }
  for (const node of $('keys').children) node.classList.toggle('placing', !!state.placingAction);
}

export const actionName = (uuid) => {
  const action = state.actions.find((candidate) => candidate.uuid === uuid);
  return action ? action.name : uuid;
};
