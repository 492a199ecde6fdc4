/** The interface's spring easing (--spring in tokens.css), for animations run from script. */
export const SPRING = 'cubic-bezier(0.22, 1, 0.36, 1)';
