// The two typefaces ship with the page: Inter for text (variable weight, every subset)
// and Unbounded 600 and 700 for headings. Vite copies the files into assets and keeps
// the small cyrillic-ext subset of Unbounded inside the style sheet as data.
import '@fontsource-variable/inter/wght.css';
import '@fontsource/unbounded/600.css';
import '@fontsource/unbounded/700.css';
