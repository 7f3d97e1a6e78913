export default "This stand-in page has no third-party components.\n";
