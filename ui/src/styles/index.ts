import './fonts';
import './tokens.css';
import './base.css';
import './primitives.css';
import './motion.css';
