// The preset editor's accordion: which block is open.
let open_index = null;

export function expanded_preset() {
  return open_index;
}

export function expand_preset(index) {
  open_index = index;
  const editor = document.getElementById('preset-editor');
  if (!editor) return;
  editor.querySelectorAll('.preset-block').forEach((block, p) => {
    const open = p === index;
    block.classList.toggle('preset-block--expanded', open);
    block.querySelector('.preset-toggle')?.setAttribute('aria-expanded', open ? 'true' : 'false');
    const body = block.querySelector('.preset-body');
    if (body) body.inert = !open;
  });
}
