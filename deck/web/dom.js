// The two helpers every part of the deck page builds with. Whatever came from
// outside goes into the page as text (textContent), never as HTML.
export const $ = (id) => document.getElementById(id);

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
