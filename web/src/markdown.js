// The small Markdown subset of the legal documents: headings "#" to "###",
// "-"/"*" lists, rules of three or more hyphens, paragraphs, `code` and
// **strong**. Every text is escaped before any element is made, so the only
// elements in the output are the ones made here.

export function escape_html(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// On escaped text. The strong pass also runs inside code spans.
export function render_inline_markup(text) {
  return text
    .replace(/`([^`]+)`/g, (_m, inner) => `<code>${inner}</code>`)
    .replace(/\*\*([^*]+)\*\*/g, (_m, inner) => `<strong>${inner}</strong>`);
}

const inline = (text) => render_inline_markup(escape_html(text));

// JavaScript's \s and trim() cover exactly the white space these rules use;
// "." stops at CR, U+2028 and U+2029, so a heading or item holding one of
// them stays paragraph text.
const RULE = /^-{3,}$/;
const HEADING = /^(#{1,3})\s+(.*)$/;
const ITEM = /^[-*]\s+(.*)$/;

export function render_markdown(text) {
  const blocks = [];
  let paragraph = [];
  let list = [];
  const close_paragraph = () => {
    if (paragraph.length) blocks.push(`<p class="md-p">${inline(paragraph.join(' '))}</p>`);
    paragraph = [];
  };
  const close_list = () => {
    if (list.length) blocks.push(`<ul class="md-ul">${list.map((item) => `<li>${inline(item)}</li>`).join('')}</ul>`);
    list = [];
  };

  for (const raw of String(text).replace(/\r\n/g, '\n').split('\n')) {
    const line = raw.trim();
    let m;
    if (line === '') {
      close_paragraph();
      close_list();
    } else if (RULE.test(line)) {
      close_paragraph();
      close_list();
      blocks.push('<hr class="md-hr">');
    } else if ((m = HEADING.exec(line))) {
      close_paragraph();
      close_list();
      const level = m[1].length;
      blocks.push(`<div class="md-h md-h${level}">${inline(m[2])}</div>`);
    } else if ((m = ITEM.exec(line))) {
      close_paragraph();
      list.push(m[1]);
    } else {
      close_list();
      paragraph.push(line);
    }
  }
  close_paragraph();
  close_list();
  return blocks.join('\n');
}
